// Writes text of the plain DOS screen to standard output on Windows: UTF-8
// when the console shows UTF-8 or the output is a file or a pipe, the code
// page 437 bytes as they are to a console of another code page.
#include "pc/host/stdout_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace pc::host {

bool stdout_is_utf8() {
    DWORD mode = 0;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Text that goes to a file or a pipe is read as UTF-8 today, whatever
    // the code pages say.
    if (out == nullptr || out == INVALID_HANDLE_VALUE || ::GetConsoleMode(out, &mode) == 0) return true;
    return ::GetConsoleOutputCP() == CP_UTF8;
}

void write_stdout_text(std::string_view cp437_text) {
    const std::string bytes = plain_screen_bytes(cp437_text, stdout_is_utf8());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace pc::host
