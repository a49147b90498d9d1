// The profile reader, the program's own name, directory and profile file
// name, and the table of directory and file names.
#include "initial.h"

#include <cstdlib>
#include <cstring>

#include "fenster.h"
#include "filework.h"
#include "pc/machine.h"
#include "pc/messages.h"
#include "sio_pc.h"
#include "textfile.h"

char szProgrammIniName[82];
char* aszVerzeichnisArray[10];

namespace {

char* TextKopie(const char* szText, std::size_t uiLaenge) {
    char* pszKopie = static_cast<char*>(std::malloc(uiLaenge + 1));
    if (pszKopie == nullptr) std::abort();
    std::memcpy(pszKopie, szText, uiLaenge);
    pszKopie[uiLaenge] = '\0';
    return pszKopie;
}

bool AnfangGleich(const char* szZeile, const char* szName) {
    return dos::strnicmp(szZeile, szName, std::strlen(szName)) == 0;
}

// A value read whole: only blanks, tabs and "=" stand between key and
// value, and only blanks and tabs at its end are removed.
void WertGanz(char** ppszText) {
    char* p = *ppszText + std::strspn(*ppszText, " \t=");
    char* pszEnde = p + std::strlen(p);
    while (pszEnde > p && (pszEnde[-1] == ' ' || pszEnde[-1] == '\t')) *--pszEnde = '\0';
    *ppszText = p;
}

// The lookup of both kinds of values: cleaned by the comment rule, or
// whole (bGanz).
unsigned ProfilWert(const char* szSektion, const char* szSchluessel, const char* szDefault, char** ppszErgebnis,
                    const char* szDateiName, bool bGanz) {
    char szZeile[256];
    const char* pszWert = nullptr;
    char* pszGefunden = nullptr;

    // Read only: a write-protected profile is read like any other.
    std::FILE* Datei = FileOpen(szDateiName, "rt");
    if (Datei != nullptr) {
        std::fseek(Datei, 0, SEEK_END);
        const long lGroesse = std::ftell(Datei);
        std::fseek(Datei, 0, SEEK_SET);
        bool bSektion = false;
        // A line that begins in the last two bytes is never examined.
        while (std::ftell(Datei) < lGroesse - 2) {
            if (bGanz) {
                ZeileRohLesen(szZeile, Datei, sizeof szZeile);
            } else {
                ZeileLesen(szZeile, Datei, sizeof szZeile);
            }
            if (szZeile[0] == '[') {
                if (bSektion) break;
                if (AnfangGleich(szZeile + 1, szSektion)) bSektion = true;
            } else if (bSektion && AnfangGleich(szZeile, szSchluessel)) {
                pszGefunden = szZeile + std::strlen(szSchluessel);
                if (bGanz) {
                    WertGanz(&pszGefunden);
                } else {
                    ZeigerVorschub(&pszGefunden);
                }
                pszWert = pszGefunden;
                break;
            }
        }
    }
    if (pszWert == nullptr) pszWert = szDefault != nullptr ? szDefault : "";

    // A value from the file is below 256 characters; a default may be any
    // length and is cut to what the caller's buffer holds.
    std::size_t uiLaenge = std::strlen(pszWert);
    if (*ppszErgebnis == nullptr) {
        *ppszErgebnis = TextKopie(pszWert, uiLaenge);
    } else {
        if (uiLaenge > 255) uiLaenge = 255;
        std::memcpy(*ppszErgebnis, pszWert, uiLaenge);
        (*ppszErgebnis)[uiLaenge] = '\0';
    }
    FileClose(Datei);
    return static_cast<unsigned>(uiLaenge);
}

}  // namespace

unsigned GetPrivateProfileString(const char* szSektion, const char* szSchluessel, const char* szDefault,
                                 char** ppszErgebnis, const char* szDateiName) {
    return ProfilWert(szSektion, szSchluessel, szDefault, ppszErgebnis, szDateiName, false);
}

unsigned GetPrivateProfileGanz(const char* szSektion, const char* szSchluessel, const char* szDefault,
                               char** ppszErgebnis, const char* szDateiName) {
    return ProfilWert(szSektion, szSchluessel, szDefault, ppszErgebnis, szDateiName, true);
}

unsigned GetProfileString(const char* szSektion, const char* szSchluessel, const char* szDefault, char** ppszErgebnis) {
    return GetPrivateProfileString(szSektion, szSchluessel, szDefault, ppszErgebnis, szProgrammIniName);
}

WORD GetPrivateProfileInt(const char* szSektion, const char* szSchluessel, WORD wDefault, const char* szDateiName) {
    char szWert[256];
    char* pszWert = szWert;
    if (GetPrivateProfileString(szSektion, szSchluessel, "", &pszWert, szDateiName) == 0) return wDefault;
    return static_cast<WORD>(std::strtoul(szWert, nullptr, 0));
}

WORD GetProfileInt(const char* szSektion, const char* szSchluessel, WORD wDefault) {
    return GetPrivateProfileInt(szSektion, szSchluessel, wDefault, szProgrammIniName);
}

bool GetPrivateProfileBit(const char* szSektion, const char* szSchluessel, unsigned uiDefault,
                          const char* szDateiName) {
    char szWert[256];
    char* pszWert = szWert;
    if (GetPrivateProfileString(szSektion, szSchluessel, "", &pszWert, szDateiName) == 0) {
        return (uiDefault & 0xFF) != 0;
    }
    return dos::stricmp(szWert, "Ja") == 0 || dos::stricmp(szWert, "Wahr") == 0;
}

bool GetProfileBit(const char* szSektion, const char* szSchluessel, unsigned uiDefault) {
    return GetPrivateProfileBit(szSektion, szSchluessel, uiDefault, szProgrammIniName);
}

unsigned VerzeichnisSetzen(const char* szSchluessel, const char* szDefault, char** ppszEintrag) {
    std::free(*ppszEintrag);
    *ppszEintrag = nullptr;
    return GetProfileString("Verzeichnisse", szSchluessel, szDefault, ppszEintrag);
}

void VerzeichnisseRuecksetzen() {
    for (char*& pszEintrag : aszVerzeichnisArray) {
        std::free(pszEintrag);
        pszEintrag = nullptr;
    }
}

void ProgrammNameSetzen(const char* szArgv0) {
    const char* pszName = std::strrchr(szArgv0, '\\');
    std::size_t uiVerzeichnis = 0;
    if (pszName != nullptr) {
        uiVerzeichnis = static_cast<std::size_t>(pszName - szArgv0);
        ++pszName;
    } else {
        pszName = szArgv0;
    }

    char szName[9];
    std::size_t uiName = std::strlen(pszName);
    if (uiName > 8) uiName = 8;
    std::memcpy(szName, pszName, uiName);
    szName[uiName] = '\0';
    char* pszPunkt = std::strrchr(szName, '.');
    if (pszPunkt != nullptr) *pszPunkt = '\0';

    std::free(aszVerzeichnisArray[1]);
    aszVerzeichnisArray[1] = TextKopie(szName, std::strlen(szName));
    std::free(aszVerzeichnisArray[0]);
    aszVerzeichnisArray[0] = TextKopie(szArgv0, uiVerzeichnis);
}

void SpracheSetzen() {
    // Only from a profile that is there: a missing one is told by the
    // first key the program reads, once.
    if (DateiExist("%s", szProgrammIniName) == nullptr) return;
    char* pszSprache = nullptr;
    GetProfileString("Sprache", "Sprache", "", &pszSprache);
    if (pszSprache != nullptr && pszSprache[0] != '\0' && !pc::request_language(pszSprache)) {
        gprintf(_("Sprache '%s' unbekannt (Deutsch oder Englisch)!\n"), pszSprache);
    }
    std::free(pszSprache);
}

void Initialisierung(const char* szArgv0) {
    for (char*& pszEintrag : aszVerzeichnisArray) pszEintrag = nullptr;
    ProgrammNameSetzen(szArgv0);
    // Entry n (1..4) is the BIOS data area word of COMn.
    auiComAdresse = pc::machine().low_memory() + 0x200 - 1;
    std::snprintf(szProgrammIniName, sizeof szProgrammIniName, "%s.ini", aszVerzeichnisArray[1]);
    SpracheSetzen();
    gprintf(_("Ini-Name: '%s'\n"), szProgrammIniName);
}
