// Fuzz target for the stored flight data: arbitrary bytes (any size, any
// record types, NaN and huge floats) as the stored flight-data file, shown
// page by page and converted into an IGC file with each form of the date
// setting. Every IGC line is an A, H or B record of at most 38 characters
// before its CR LF (34, and two more for each altitude such as -32768).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "brv_send.h"
#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "initial.h"
#include "kxmodul.h"
#include "pc/bios_keys.h"
#include "pc/machine.h"

namespace {

namespace bios_key = pc::bios_key;

std::string read(const char* name) {
    std::string content;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return content;
    for (int c; (c = std::fgetc(file)) != EOF;) content += static_cast<char>(c);
    std::fclose(file);
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kxfuzz::fuzz_machine();
    Initialisierung("C:\\KX\\KXMODUL.EXE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kxfuzz::InScratch in_scratch;
    static const char* const dates[] = {"", "IGC-Datum=Datei\n", "IGC-Datum=311299\n", "IGC-Datum=1x\n"};
    static const char* const names[] = {"0503124A.DAT", "FLUG.DAT"};
    const std::size_t choice = size > 0 ? data[size - 1] : 0;
    const char* name = names[choice % 2];
    kxfuzz::write_file(name, std::string(reinterpret_cast<const char*>(data), size));
    kxfuzz::write_file("KXMODUL.ini", std::string("[Verzeichnisse]\nBRVDatenSpeicher=") + name +
                                          "\nIGC-Datei=FLUG.IGC\n[Daten-Ausgabe]\n" + dates[(choice / 2) % 4]);

    // The display: the first page, the next, the page before, then Esc.
    for (const std::uint16_t key : {bios_key::page_down, bios_key::down, bios_key::up, bios_key::escape})
        pc::machine().push_key(key);
    BRVDatenDarstellung();
    std::remove("FLUG.IGC");
    IGCUmwandlung();

    const std::string igc = read("FLUG.IGC");
    KXFUZZ_CHECK(igc.starts_with("AZKQ00001\r\n"));
    for (std::size_t start = 0; start < igc.size();) {
        const std::size_t end = igc.find("\r\n", start);
        KXFUZZ_CHECK(end != std::string::npos && end - start <= 38);
        KXFUZZ_CHECK(igc[start] == 'A' || igc[start] == 'H' || igc[start] == 'B');
        start = end + 2;
    }
    KXFUZZ_CHECK(pc::machine().open_files().empty());
    return 0;
}
