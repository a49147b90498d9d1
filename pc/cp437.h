// Code page 437, the character set of all the program's text, and its
// Unicode equivalents for the host terminal and UTF-8 output.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Unicode code point of a code page 437 byte as printed text: bytes below
// 0x80 are ASCII (control characters stay control characters).
char32_t cp437_to_unicode(unsigned char byte);
// Unicode code point of a byte drawn as a glyph (0x01..0x1F and 0x7F show
// their graphic symbols, as the PC's character generator did, and 0x00 is
// blank): never a control character.
char32_t cp437_glyph(unsigned char byte);
std::string cp437_to_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);
// UTF-8 text in code page 437; a character the code page lacks, or a
// malformed sequence, becomes '?'.
std::string utf8_to_cp437(std::string_view utf8);
// Text in UTF-8 or, when it is no UTF-8, in code page 437, as printable
// ASCII: umlauts and sharp s spelled out (ä ae, Ö Oe, ß ss), other Latin
// letters without their marks (é e), the rest (control characters, signs
// without an ASCII form) left out.
std::string to_ascii(std::string_view text);

}  // namespace pc
