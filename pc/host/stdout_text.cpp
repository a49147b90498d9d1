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

void write_stdout_text(std::string_view cp437_text) {
    if (locale_is_utf8()) {
        const std::string utf8 = cp437_to_utf8(cp437_text);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    } else {
        std::fwrite(cp437_text.data(), 1, cp437_text.size(), stdout);
    }
}

}  // namespace pc::host
