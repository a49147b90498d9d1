// Fuzz target for the profile reader: arbitrary bytes as kxmodul.ini, read
// through the string, whole-value, number and truth-value lookups of real
// settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "fuzz_scratch.h"
#include "fuzz_support.h"
#include "initial.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace {

struct Lookup {
    const char* section;
    const char* key;
};

// Settings the program reads, a short and a prefix name among them.
// clang-format off
constexpr Lookup lookups[] = {
    {"TestVariable", "TimeOutZeit"},     {"Schnittstellen", "COM-Port"},  {"Verzeichnisse", "Wendepunkt-Datei"},
    {"Verzeichnisse", "P40Speicher"},    {"Wendepunkt", "Frequenz"},      {"Strecke", "StreckenPunkt1"},
    {"Daten-Ausgabe", "SimulatorPunkt"}, {"Bildschirm-Einstellung", "T"}, {"", ""},
};
// clang-format on

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // File access goes through the virtual PC's DOS, which needs a machine.
    kxfuzz::fuzz_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kxfuzz::InScratch in_scratch;
    std::FILE* file = std::fopen("kxmodul.ini", "wb");
    KXFUZZ_CHECK(file != nullptr);
    KXFUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    // Every setting into the caller's 256-character buffer.
    char values[std::size(lookups)][256];
    for (std::size_t i = 0; i < std::size(lookups); ++i) {
        char* value = values[i];
        std::memset(value, 0x55, sizeof values[i]);
        const unsigned length =
            GetPrivateProfileString(lookups[i].section, lookups[i].key, "default", &value, "kxmodul.ini");
        KXFUZZ_CHECK(length < sizeof values[i] && std::strlen(value) == length);
    }

    // Every setting read whole as well, and made the ASCII of an IGC line:
    // bounded as before, and nothing but printable ASCII comes out.
    for (const auto& lookup : lookups) {
        char whole[256];
        char* value = whole;
        const unsigned length = GetPrivateProfileGanz(lookup.section, lookup.key, "default", &value, "kxmodul.ini");
        KXFUZZ_CHECK(length < sizeof whole && std::strlen(whole) == length);
        for (const char c : pc::to_ascii(whole)) KXFUZZ_CHECK(c >= 0x20 && c < 0x7F);
    }

    // One of them, chosen by the input, also into a copy the reader
    // allocates, as a number and as a truth value.
    const std::size_t i = size % std::size(lookups);
    char* copy = nullptr;
    const unsigned copy_length =
        GetPrivateProfileString(lookups[i].section, lookups[i].key, "default", &copy, "KXMODUL.INI");
    KXFUZZ_CHECK(copy != nullptr && std::strlen(copy) == copy_length && std::strcmp(copy, values[i]) == 0);
    std::free(copy);
    (void)GetPrivateProfileInt(lookups[i].section, lookups[i].key, 18, "kxmodul.ini");
    (void)GetPrivateProfileBit(lookups[i].section, lookups[i].key, 1, "kxmodul.ini");

    // Every file the reader opened is closed again.
    KXFUZZ_CHECK(pc::machine().open_files().empty());
    return 0;
}
