// Outside text made safe for a terminal.
#include "pc/host/printable.h"

namespace pc::host {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (no overlong
// form, no surrogate, nothing past U+10FFFF) and its code point; 0 when
// the byte there starts none.
std::size_t sequence_at(std::string_view text, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // The lead byte decides the length and the range of the second byte.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    cp = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = sequence_at(text, i, cp);
        // A terminal that does not read UTF-8 takes a stray byte 0x80..0x9F
        // as a C1 control, a lax decoder an overlong form as a C0 one.
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        if (control) {
            out += '?';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

}  // namespace pc::host
