// Names as the instrument shows them: ASCII capitals, digits, blank, "-"
// and "." only. German umlauts are spelled out (Ü to UE), other Latin
// letters lose their accents, apostrophes go, anything else becomes a blank.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// The UTF-8 text in the instrument's characters, blanks collapsed and
// trimmed.
std::string instrument_characters(std::string_view utf8);

// A name cut to at most length characters, without trailing blanks.
std::string cut_name(std::string_view name, std::size_t length);

}  // namespace formats
