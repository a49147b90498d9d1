// The plain DOS text screen on the host: standard output, with code page 437
// converted to UTF-8 when the output takes it.
#pragma once

#include <string_view>

#include "pc/host/plain_screen.h"

namespace pc::host {

void write_stdout_text(std::string_view cp437_text);

// Whether standard output takes UTF-8: the locale's character set on a
// POSIX host; on Windows the console's output code page, and always when
// standard output is no console (a file or a pipe).
bool stdout_is_utf8();

}  // namespace pc::host
