// Text helpers the readers share: the file's encoding told apart by its
// bytes, lines with their numbers, comma-separated fields with the lenient
// quote rule, and blanks trimmed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// The bytes as UTF-8: valid UTF-8 stays as it is (a byte-order mark
// dropped), anything else is read as Windows-1252, the older files' code.
std::string to_utf8(std::string_view bytes);

struct TextLine {
    unsigned number;        // from 1
    std::string_view text;  // without its line end (LF or CR LF)
};
std::vector<TextLine> split_lines(std::string_view text);

// The fields of a comma-separated line, each trimmed of blanks. A field that
// begins with a quote ends at a quote followed by a comma or the line's end
// (blanks between allowed), so a lone quote inside it stays text, as in
// "Rabbit holes, 20" ditch south end"; a doubled quote is one quote.
std::vector<std::string> split_fields(std::string_view line);

std::string_view trim(std::string_view text);
// ASCII lower case, for names of columns and units.
std::string lower(std::string_view text);

// The line of a byte offset in text (from 1).
unsigned line_of_offset(std::string_view text, std::size_t offset);

}  // namespace formats
