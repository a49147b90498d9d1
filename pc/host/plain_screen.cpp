// Code page 437 text of the plain DOS screen as the bytes a host writes.
#include "pc/host/plain_screen.h"

#include "pc/cp437.h"

namespace pc::host {

std::string plain_screen_bytes(std::string_view cp437_text, bool utf8) {
    std::string out;
    out.reserve(cp437_text.size());
    for (const char c : cp437_text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool teletype = byte == '\n' || byte == '\r' || byte == '\t' || byte == '\b' || byte == '\a';
        const bool control = (byte < 0x20 && !teletype) || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F);
        if (control) {
            out += '.';
        } else if (utf8) {
            append_utf8(out, cp437_to_unicode(byte));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace pc::host
