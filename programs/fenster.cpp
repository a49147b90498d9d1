// Console output: text goes to the program window while it exists, to
// the plain screen (standard output) before and after.
#include "fenster.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "grafik.h"
#include "pc/machine.h"

void gprintf(const char* szFormat, ...) {
    char szPuffer[200];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szPuffer, sizeof szPuffer, szFormat, args);
    va_end(args);
    if (pkxProgrammFenster != nullptr) {
        // Drawn as formatted: a percent sign from an argument stays one.
        for (const char* p = szPuffer; *p != '\0'; ++p) pkxProgrammFenster->PutChar(*p);
    } else {
        pc::machine().write_text(szPuffer);
    }
}

void gputchar(char c) {
    if (pkxProgrammFenster != nullptr) {
        pkxProgrammFenster->Print("%c", c);
    } else if (c != '\0') {
        // No window: the character goes to the plain screen, nothing is lost.
        pc::machine().write_text(std::string_view(&c, 1));
    }
}
