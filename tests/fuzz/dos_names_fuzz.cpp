// Fuzz target for the DOS name mapping: each line of the input is a DOS
// name (as a profile or the environment gives it) and a program name (as
// argv[0] gives it), mapped inside a scratch directory that holds files
// and folders in other letter cases.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "pc/dos.h"
#include "pc/host/dos_names.h"

namespace {

// No empty, "." or ".." component: the name is resolved, not passed on.
bool tidy_host_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path == "/") return true;
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view part =
            std::string_view(path).substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Files and folders whose letter case differs from the names that find
// them.
void make_entries() {
    if (std::filesystem::exists("daten/Sub/Flug.DAT")) return;
    std::filesystem::create_directories("daten/Sub");
    std::ofstream("daten/wp.kxt") << "x";
    std::ofstream("daten/Sub/Flug.DAT") << "x";
    std::ofstream("KXMODUL.INI") << "x";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kxfuzz::InScratch in_scratch;
    make_entries();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int line = 0; line < 16 && start <= input.size(); ++line) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        // A C string ends at its first NUL, as the name reaches the program.
        const std::string name = input.substr(start, end - start).c_str();
        start = end + 1;

        const std::string host = pc::host::HostFileNames().host_path(name);
        const bool other_drive = name.size() >= 2 && name[1] == ':' &&
                                 std::isalpha(static_cast<unsigned char>(name[0])) &&
                                 std::toupper(static_cast<unsigned char>(name[0])) != 'C';
        KXFUZZ_CHECK(other_drive ? host.rfind("/nonexistent-dos-drive-", 0) == 0 : tidy_host_path(host));

        const std::string dos = pc::dos::dos_path(host);
        KXFUZZ_CHECK(dos.rfind("C:\\", 0) == 0);

        const std::string program = pc::host::dos_program_name(name.c_str());
        KXFUZZ_CHECK(program.rfind("C:\\", 0) == 0 && program.find('/') == std::string::npos);
    }
    return 0;
}
