// File wrappers with the program's own reporting.
#include "filework.h"

#include <cstdarg>
#include <cstdio>

#include "fenster.h"
#include "kxmodul/kxmodul.h"
#include "taste.h"

dos::ffblk dosDateiInfo;

namespace {

// Formats a file name into the 200-character temporary; false when the
// name does not fit (such a name is never cut and then used: the cut name
// could be another file).
bool NameFormatieren(char (&szName)[200], const char* szFormat, va_list args) {
    const int iLaenge = std::vsnprintf(szName, sizeof szName, szFormat, args);
    return iLaenge >= 0 && iLaenge < static_cast<int>(sizeof szName);
}

}  // namespace

std::FILE* FileOpen(const char* szDateiName, const char* szModus) {
    std::FILE* Datei = dos::fopen(szDateiName, szModus);
    if (Datei == nullptr) {
        gprintf("Datei '%s' konnte nicht geffnet werden!\n", szDateiName);
        getkb();
    }
    return Datei;
}

void FileClose(std::FILE* Datei) {
    if (Datei != nullptr) dos::fclose(Datei);
}

char* DateiExist(const char* szFormat, ...) {
    char szName[200];
    va_list args;
    va_start(args, szFormat);
    const bool bPasst = NameFormatieren(szName, szFormat, args);
    va_end(args);
    if (!bPasst) return nullptr;
    if (dos::findfirst(szName, &dosDateiInfo, 0) != 0) return nullptr;
    return dosDateiInfo.ff_name;
}

int Loeschen(const char* szFormat, ...) {
    char szName[200];
    va_list args;
    va_start(args, szFormat);
    const bool bPasst = NameFormatieren(szName, szFormat, args);
    va_end(args);
    if (!bPasst) {
        gprintf("Dateiname zu lang, nicht gel\x94scht!\n");
        return -1;
    }
    if (!bIDE) gprintf("L\xF6sche: %s\n", szName);
    return dos::remove(szName);
}
