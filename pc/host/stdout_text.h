// The plain DOS text screen on the host: standard output, with code page 437
// converted to UTF-8 when the locale asks for it.
#pragma once

#include <string>
#include <string_view>

namespace pc::host {

void write_stdout_text(std::string_view cp437_text);
bool locale_is_utf8();

// The bytes written for a text: line feed, carriage return, tab, backspace
// and bell act as on the DOS screen; every other control code (Esc among
// them, and in a locale that is not UTF-8 the C1 codes 0x80 to 0x9F) is
// shown as ".", so text from the instrument or a file never reaches the
// terminal as a control sequence.
std::string plain_screen_bytes(std::string_view cp437_text, bool utf8);

}  // namespace pc::host
