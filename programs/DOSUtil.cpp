// Small text and DOS routines used everywhere.
#include "DOSUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "fenster.h"
#include "pc/machine.h"
#include "taste.h"

char* strtext(char* szZiel, const char* szFormat, ...) {
    // Text past 199 characters is cut: the temporary holds 200.
    char szText[200];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    return std::strcat(szZiel, szText);
}

int Stop(const char* szFormat, ...) {
    // Prompt and message are cut at 511 characters.
    char szText[512];
    int iLaufwerk = dos::getdisk();
    std::snprintf(szText, sizeof szText, "A:\\");
    szText[0] = static_cast<char>('A' + iLaufwerk);
    // A directory longer than the prompt's room is shown cut, never as
    // another (the root) one.
    constexpr int iVerzeichnisZeigen = 200;
    char szVerzeichnis[4096];
    if (dos::getcurdir(iLaufwerk + 1, szVerzeichnis, sizeof szVerzeichnis) != 0) szVerzeichnis[0] = '\0';
    std::size_t uiLaenge = std::strlen(szText);
    std::snprintf(szText + uiLaenge, sizeof szText - uiLaenge, "%.*s%s>", iVerzeichnisZeigen, szVerzeichnis,
                  std::strlen(szVerzeichnis) > static_cast<std::size_t>(iVerzeichnisZeigen) ? "..." : "");

    uiLaenge = std::strlen(szText);
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText + uiLaenge, sizeof szText - uiLaenge, szFormat, args);
    va_end(args);
    uiLaenge = std::strlen(szText);
    if (std::strchr(szText, '\n') != nullptr) {
        if (uiLaenge + 1 < sizeof szText) {
            szText[uiLaenge++] = '\n';
            szText[uiLaenge] = '\0';
        } else {
            szText[uiLaenge - 1] = '\n';
        }
    }

    // Printed in pieces, since one console call takes at most 199
    // characters; the text is never formatted a second time.
    char szStueck[200];
    for (std::size_t uiStart = 0; uiStart < uiLaenge; uiStart += sizeof szStueck - 1) {
        std::snprintf(szStueck, sizeof szStueck, "%s", szText + uiStart);
        gprintf("%s", szStueck);
    }

    int iTaste = getkb();
    if (iTaste >= 'a' && iTaste <= 'z') iTaste -= 'a' - 'A';
    return iTaste;
}

void PrintDir() {
    // Room for 19 characters was what DOS gave; a longer directory is
    // printed whole rather than not at all.
    char szVerzeichnis[4096];
    if (dos::getcwd(szVerzeichnis, sizeof szVerzeichnis) == nullptr) szVerzeichnis[0] = '\0';
    const std::string sZeile = std::string(szVerzeichnis) + ">\n";
    pc::machine().write_text(sZeile);
}
