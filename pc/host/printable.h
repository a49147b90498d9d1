// Text from outside the program (names of files, devices and processes,
// profile values, messages that quote them) as it is written to a terminal
// or a window's title: the one rule for all of them.
#pragma once

#include <string>
#include <string_view>

namespace pc::host {

// The text as well-formed UTF-8 without control characters: each control
// character (C0, DEL, and C1 also when written in UTF-8) and each byte that
// is no part of well-formed UTF-8 shows as '?', so no text can steer the
// terminal or end a title early.
std::string printable(std::string_view text);

}  // namespace pc::host
