// kxplot: writes the SVG picture of a stored flight-data file, e.g. the
// example flight shown in the README.
#include <cstdio>
#include <string>
#include <vector>

#include "flight_svg.h"
#include "stored_flight.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kxplot FILE.DAT OUT.svg\n", stderr);
        return 2;
    }
    std::vector<StoredRecord> records;
    std::string error;
    if (!read_stored_flight(argv[1], records, error)) {
        std::fprintf(stderr, "kxplot: %s\n", error.c_str());
        return 1;
    }
    // The title is the file name without its directories.
    const std::string path = argv[1];
    const std::string svg = flight_svg(records, path.substr(path.find_last_of('/') + 1));
    std::FILE* out = std::fopen(argv[2], "wb");
    bool written = out != nullptr && std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "kxplot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
