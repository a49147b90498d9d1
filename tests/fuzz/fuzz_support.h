// What the fuzz targets share: a check that names the failed line before
// it aborts, writing a whole file, and one machine on a manual clock with
// the host's file names, whose plain screen is discarded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "pc/host/host_services.h"
#include "pc/machine.h"

namespace kxfuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "check failed: %s (%s line %d)\n", condition, file, line);
    std::abort();
}

}  // namespace kxfuzz

// A crash report then says which check failed. A macro, for the text of
// the condition and its place.
#define KXFUZZ_CHECK(condition) ((condition) ? (void)0 : kxfuzz::check_failed(#condition, __FILE__, __LINE__))

namespace kxfuzz {

inline void write_file(const char* name, std::string_view content) {
    std::FILE* file = std::fopen(name, "wb");
    KXFUZZ_CHECK(file != nullptr);
    KXFUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    KXFUZZ_CHECK(std::fclose(file) == 0);
}

// The machine of the whole run, made on first use and installed as the
// current one.
inline pc::Machine& fuzz_machine() {
    static pc::Machine machine(std::make_unique<pc::ManualClock>());
    static const pc::MachineScope scope = [] {
        pc::host::connect_host(machine);
        machine.set_text_sink([](std::string_view) {});
        return pc::MachineScope(machine);
    }();
    return machine;
}

}  // namespace kxfuzz
