// The plain DOS text screen on the host: standard output, with code page 437
// converted to UTF-8 when the locale asks for it.
#pragma once

#include <string_view>

namespace pc::host {

void write_stdout_text(std::string_view cp437_text);
bool locale_is_utf8();

}  // namespace pc::host
