// The bytes the plain DOS text screen writes for code page 437 text, the
// same on every host; how they reach the host's output is the host's.
#pragma once

#include <string>
#include <string_view>

namespace pc::host {

// The bytes written for a text: line feed, carriage return, tab, backspace
// and bell act as on the DOS screen; every other control code (Esc among
// them, and when the output is not UTF-8 the C1 codes 0x80 to 0x9F) is
// shown as ".", so text from the instrument or a file never reaches the
// terminal as a control sequence.
std::string plain_screen_bytes(std::string_view cp437_text, bool utf8);

}  // namespace pc::host
