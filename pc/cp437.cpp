// Code page 437 to Unicode.
#include "pc/cp437.h"

namespace pc {

namespace {

// clang-format off
constexpr char16_t upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// clang-format off
constexpr char16_t control_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// clang-format on

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
    // The table starts at byte 0x80, so 0x81 reads entry 1, U+00FC.
    return byte < 0x80 ? char32_t{byte} : char32_t{upper_half[byte - 0x80]};
}

char32_t cp437_glyph(unsigned char byte) {
    if (byte < 0x20) return control_glyphs[byte];
    if (byte == 0x7F) return U'\u2302';
    return cp437_to_unicode(byte);
}

// The lead byte carries the length mark and the top bits, each further byte six more bits behind
// 10. U+2502 takes the three-byte branch: 0xE2, 0x94, 0x82.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    // Only a lower bound: characters beyond ASCII take two or three bytes here, and the string
    // grows as needed.
    out.reserve(text.size());
    for (const char c : text) append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// The code point of the UTF-8 sequence at text[i], advancing i; -1 when
// malformed.
long next_code_point(std::string_view text, std::size_t& i) {
    // Needs i inside the text. The lead byte is consumed whatever follows, so the callers' loops
    // advance even over malformed input.
    const auto byte = static_cast<unsigned char>(text[i++]);
    if (byte < 0x80) return byte;
    // The number of continuation bytes the lead byte announces; 0x80 to 0xBF can only continue a
    // sequence, so as a lead they give -1.
    const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) > text.size()) return -1;
    // Strips the length mark: the mask is 0x1F, 0x0F or 0x07 for one, two or three further bytes.
    long cp = byte & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i]);
        // Leaves i on the byte that did not fit, so it is read next as a start of its own: 0xC3
        // 0x41 gives -1, then 'A'.
        if ((next & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (next & 0x3F);
        ++i;
    }
    return cp;
}

}  // namespace

std::string utf8_to_cp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const long cp = next_code_point(utf8, i);
        if (cp >= 0 && cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        char byte = '?';
        // Searches the table backwards from code point to byte: U+00FC is found at 0x81. The -1 of
        // a malformed sequence equals no entry, so it keeps the '?', as does a character missing
        // from the table.
        for (int b = 0x80; b < 0x100; ++b) {
            if (static_cast<long>(upper_half[b - 0x80]) == cp) {
                byte = static_cast<char>(b);
                break;
            }
        }
        out += byte;
    }
    return out;
}

namespace {

// The ASCII spelling of U+00C0 to U+00FF; empty for the two signs there.
// clang-format off
constexpr const char* latin1_letters[64] = {
    "A", "A", "A", "A", "Ae", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "Oe", "", "O", "U", "U", "U", "Ue", "Y", "Th", "ss",
    "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "oe", "", "o", "u", "u", "u", "ue", "y", "th", "y",
};
// clang-format on

// Whether the text is UTF-8 with at least one character beyond ASCII.
bool utf8_beyond_ascii(std::string_view text) {
    bool beyond = false;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        // Malformed, or an ASCII character written long.
        if (next_code_point(text, i) < 0x80) return false;
        beyond = true;
    }
    // False for pure ASCII too, which does no harm: to_ascii treats bytes below 0x80 alike in both
    // branches.
    return beyond;
}

// Appends nothing for a code point outside both ranges, so control characters, box drawing and
// Greek letters vanish from the result.
void append_ascii(std::string& out, char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp >= 0xC0 && cp <= 0xFF) {
        // U+00FC reads entry 60, "ue"; U+00D7 and U+00F7 have empty entries and add nothing.
        out += latin1_letters[cp - 0xC0];
    }
}

}  // namespace

std::string to_ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The whole text must decode as UTF-8 to be taken as such. A lone 0x81 does not, so it is read
    // as code page 437 and still ends as "ue".
    if (utf8_beyond_ascii(text)) {
        // The cast cannot meet a -1, because the check above has already decoded every sequence
        // beyond ASCII with success.
        for (std::size_t i = 0; i < text.size();) append_ascii(out, static_cast<char32_t>(next_code_point(text, i)));
    } else {
        for (const char c : text) append_ascii(out, cp437_to_unicode(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace pc
