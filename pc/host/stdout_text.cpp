// Writes text of the plain DOS screen to standard output.
#include "pc/host/stdout_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/cp437.h"

namespace pc::host {

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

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

void write_stdout_text(std::string_view cp437_text) {
    const std::string bytes = plain_screen_bytes(cp437_text, locale_is_utf8());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace pc::host
