// Writes text of the plain DOS screen to standard output.
#include "pc/host/stdout_text.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace pc::host {

bool stdout_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void write_stdout_text(std::string_view cp437_text) {
    const std::string bytes = plain_screen_bytes(cp437_text, stdout_is_utf8());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace pc::host
