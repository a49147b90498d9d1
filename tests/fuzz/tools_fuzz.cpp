// Fuzz target for the command-line tools' input: arbitrary bytes as the
// stored flight-data file given to --decode (text and CSV), --igc and
// --plot, run as the command line runs them. Each ends with status 0 or 1,
// and all four agree whether the file holds a record; standard error has
// only "kxmodul: " lines; every CSV row has the header's 15 fields; the IGC
// file holds A, H and B lines of at most 38 characters; the picture is one
// SVG document; a refused file leaves nothing written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_tools.h"
#include "fuzz_scratch.h"
#include "fuzz_support.h"

namespace {

std::string read(const char* name) {
    std::string content;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return content;
    for (int c; (c = std::fgetc(file)) != EOF;) content += static_cast<char>(c);
    std::fclose(file);
    return content;
}

struct Run {
    int status;
    std::string out, err;
};

// The tool on the command line given, its standard output and error caught
// in files of the scratch folder.
Run tool(std::vector<std::string> words) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    KXFUZZ_CHECK(saved_out >= 0 && saved_err >= 0 && out >= 0 && err >= 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    words.insert(words.begin(), "kxmodul");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int status = run_tool(static_cast<int>(words.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    for (const int fd : {saved_out, saved_err, out, err}) ::close(fd);
    return {status, read("stdout.txt"), read("stderr.txt")};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        KXFUZZ_CHECK(end != std::string::npos);  // every line ends
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What a refusal leaves: status 1, nothing on standard output, one
// message.
void check_refused(const Run& run) {
    KXFUZZ_CHECK(run.status == 1 && run.out.empty());
    KXFUZZ_CHECK(run.err.starts_with("kxmodul: ") && lines_of(run.err).size() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kxfuzz::InScratch in_scratch;
    // The date from a capture-file name, or given.
    const bool capture_name = size > 0 && (data[size - 1] & 1) != 0;
    const std::string name = capture_name ? "1207124A.DAT" : "flug.dat";
    kxfuzz::write_file(name.c_str(), std::string(reinterpret_cast<const char*>(data), size));

    const Run csv = tool({"--decode", name, "--csv"});
    const bool records = csv.status == 0;
    if (!records) {
        check_refused(csv);
    } else {
        const std::vector<std::string> rows = lines_of(csv.out);
        KXFUZZ_CHECK(rows.size() >= 2 && rows[0].starts_with("time,latitude,") && csv.err.empty());
        for (const std::string& row : rows) KXFUZZ_CHECK(std::count(row.begin(), row.end(), ',') == 14);
    }

    const Run text = tool({"--decode", name});
    KXFUZZ_CHECK(text.status == csv.status);
    if (records) KXFUZZ_CHECK(!text.out.empty() && text.out.back() == '\n' && text.err.empty());
    if (!records) check_refused(text);

    std::vector<std::string> igc_words = {"--igc", name, "-o", "flug.igc"};
    if (!capture_name) igc_words.insert(igc_words.end(), {"--date", "120724"});
    const Run igc = tool(igc_words);
    KXFUZZ_CHECK(igc.status == csv.status);
    const std::string written = read("flug.igc");
    if (records) {
        KXFUZZ_CHECK(written.starts_with("AZKQ00001\r\nHFDTE120724\r\n") && igc.err.empty());
        for (std::size_t start = 0; start < written.size();) {
            const std::size_t end = written.find("\r\n", start);
            KXFUZZ_CHECK(end != std::string::npos && end - start <= 38);
            KXFUZZ_CHECK(written[start] == 'A' || written[start] == 'H' || written[start] == 'B');
            start = end + 2;
        }
    } else {
        check_refused(igc);
        KXFUZZ_CHECK(!std::filesystem::exists("flug.igc"));
    }

    const Run plot = tool({"--plot", name, "-o", "flug.svg"});
    KXFUZZ_CHECK(plot.status == csv.status);
    const std::string svg = read("flug.svg");
    if (records) {
        KXFUZZ_CHECK(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ") && svg.ends_with("</svg>\n"));
        KXFUZZ_CHECK(plot.err.empty());
    } else {
        check_refused(plot);
        KXFUZZ_CHECK(!std::filesystem::exists("flug.svg"));
    }
    for (const char* output : {"flug.igc", "flug.svg"}) std::remove(output);
    return 0;
}
