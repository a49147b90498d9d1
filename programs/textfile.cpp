// Line reading for the profile and the flight-simulation file, and the
// line cleaner that skips separators and cuts comments.
#include "textfile.h"

#include <cstring>

unsigned ZeileLesen(char* szPuffer, std::FILE* Datei, DWORD dwMaximum) {
    const unsigned uiAnzahl = ZeileRohLesen(szPuffer, Datei, dwMaximum);
    char* pszZeiger = szPuffer;
    if (uiAnzahl > 0) ZeigerVorschub(&pszZeiger);
    return uiAnzahl;
}

unsigned ZeileRohLesen(char* szPuffer, std::FILE* Datei, DWORD dwMaximum) {
    if (dwMaximum == 0) return 0;
    DWORD dwAnzahl = 0;
    for (;;) {
        const int iZeichen = std::fgetc(Datei);
        // A byte 0xFF reads like the end of the file.
        const bool bEnde = iZeichen == EOF || iZeichen == 0xFF;
        szPuffer[dwAnzahl++] = bEnde ? '\0' : static_cast<char>(iZeichen);
        if (bEnde || iZeichen == '\n' || dwAnzahl >= dwMaximum) break;
    }
    // The line feed, the end mark or the last character allowed gives way
    // to the terminating NUL.
    szPuffer[dwAnzahl - 1] = '\0';
    return dwAnzahl;
}

void ZeigerVorschub(char** ppszText) {
    char* p = *ppszText;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') break;
        if (c == '\n' || c == ';') {
            *p = '\0';
            break;
        }
        if (c == ' ' || c == '\t' || c == '=' || c >= 0x80) {
            ++p;
            continue;
        }
        break;
    }
    *ppszText = p;
    if (*p == '\0') return;

    char* pszEnde = std::strchr(p, ';');
    if (pszEnde != nullptr) *pszEnde = '\0';
    pszEnde = std::strchr(p, '/');
    if (pszEnde != nullptr) *pszEnde = '\0';
    pszEnde = p + std::strlen(p);
    while (pszEnde > p && (pszEnde[-1] == ' ' || pszEnde[-1] == '\t')) *--pszEnde = '\0';
}
