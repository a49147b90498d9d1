// File wrappers with the program's own reporting.
#include "filework.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "fenster.h"
#include "kxmodul/kxmodul.h"
#include "taste.h"

// Opens, looks up, deletes and closes files, telling failures on the console, and writes growing
// files in whole units. EinheitenDateiSetzen must come first; EinheitSchreiben then collects bytes
// until a call with bEnde hands them to EinheitRestSchreiben, which writes them in one go. The
// outcome comes back as an EinheitMeldung, which the caller passes to EinheitMelden to have it
// shown. DateiExist leaves its result in the shared dosDateiInfo.
dos::ffblk dosDateiInfo;

namespace {

// Formats a file name into the 200-character temporary; false when the
// name does not fit (such a name is never cut and then used: the cut name
// could be another file).
bool NameFormatieren(char (&szName)[200], const char* szFormat, va_list args) {
    // vsnprintf returns the length the whole name needs, not what it stored: 199 characters fit
    // beside the closing zero, 200 are refused.
    const int iLaenge = std::vsnprintf(szName, sizeof szName, szFormat, args);
    return iLaenge >= 0 && iLaenge < static_cast<int>(sizeof szName);
}

}  // namespace

std::FILE* FileOpen(const char* szDateiName, const char* szModus) {
    std::FILE* Datei = dos::fopen(szDateiName, szModus);
    if (Datei == nullptr) {
        // Saved at once, since the console output that follows may change errno.
        const int iFehler = errno;
        gprintf(_("Datei '%s' konnte nicht geffnet werden!\n"), szDateiName);
        GrundAusgeben(iFehler);
        getkb();
    }
    return Datei;
}

void GrundAusgeben(int iFehler) { gprintf("%s\n", dos::strerror(iFehler)); }

bool NameBelegt(const char* szName) {
    dos::ffblk Eintrag;
    // A local entry keeps dosDateiInfo, and so a name returned by DateiExist, untouched.
    return dos::findfirst(szName, &Eintrag, dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM) == 0;
}

void EinheitenDateiSetzen(EinheitenDatei& D, std::FILE* Datei) {
    D = EinheitenDatei{};
    D.Datei = Datei;
    // The position counts as the end of the last whole unit, so a failed first unit is cut back to
    // here. A position that cannot be had (-1) becomes 0.
    if (Datei != nullptr) D.lGanz = std::max(0L, dos::lseek(fileno(Datei), 0, SEEK_CUR));
}

EinheitMeldung EinheitSchreiben(EinheitenDatei& D, const void* pDaten, std::size_t uiLaenge, bool bEnde) {
    if (D.Datei == nullptr) return EinheitMeldung::Keine;
    if (uiLaenge > 0) D.sOffen.append(static_cast<const char*>(pDaten), uiLaenge);
    return bEnde ? EinheitRestSchreiben(D) : EinheitMeldung::Keine;
}

EinheitMeldung EinheitRestSchreiben(EinheitenDatei& D) {
    if (D.Datei == nullptr || D.sOffen.empty()) return EinheitMeldung::Keine;
    const int iHandle = fileno(D.Datei);
    const bool bOk = dos::write(iHandle, D.sOffen.data(), static_cast<unsigned>(D.sOffen.size())) >= 0;
    const std::size_t uiEinheit = D.sOffen.size();
    // Cleared on failure too: the lost unit is not tried again, and the next one starts empty.
    D.sOffen.clear();
    if (!bOk) {
        // Taken before chsize and lseek, which may set errno themselves.
        D.iFehler = errno;
        // What got out of this unit goes again: the file ends after the
        // last whole unit, and the next unit is written from there.
        dos::chsize(iHandle, D.lGanz);
        dos::lseek(iHandle, D.lGanz, SEEK_SET);
        // Only the first failure in a row is told. Three failed units and a good one give Fehler,
        // Keine, Keine, Wieder.
        if (D.bGestoert) return EinheitMeldung::Keine;
        D.bGestoert = true;
        return EinheitMeldung::Fehler;
    }
    D.lGanz += static_cast<long>(uiEinheit);
    if (D.bGestoert) {
        D.bGestoert = false;
        return EinheitMeldung::Wieder;
    }
    if (!D.bEntferntGemeldet && dos::unlinked(iHandle)) {
        D.bEntferntGemeldet = true;
        return EinheitMeldung::Entfernt;
    }
    return EinheitMeldung::Keine;
}

void EinheitMelden(EinheitMeldung Meldung, const EinheitenDatei& D, const char* szArt, const char* szName,
                   bool bInDruckerZeile) {
    const char* szVor = bInDruckerZeile ? "\n" : "";
    const char* szNach = bInDruckerZeile ? "" : "\n";
    switch (Meldung) {
    case EinheitMeldung::Fehler:
        gprintf(_("%sFehler beim Schreiben der %s, Daten gehen verloren!\n%s%s"), szVor, szArt,
                dos::strerror(D.iFehler), szNach);
        break;
    case EinheitMeldung::Wieder: gprintf(_("%s%s wird wieder geschrieben!%s"), szVor, szArt, szNach); break;
    case EinheitMeldung::Entfernt:
        // The write itself succeeded here, so iFehler holds no reason for this case and ENOENT is
        // named directly.
        gprintf(_("%s%s '%s' ist nicht mehr vorhanden, Daten gehen verloren!\n%s%s"), szVor, szArt, szName,
                dos::strerror(ENOENT), szNach);
        break;
    case EinheitMeldung::Keine: break;
    }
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
    if (!bPasst) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (dos::findfirst(szName, &dosDateiInfo, 0) != 0) return nullptr;
    // Points into dosDateiInfo: the name lasts only until the next search into it, so a caller who
    // needs it longer must copy it.
    return dosDateiInfo.ff_name;
}

int Loeschen(const char* szFormat, ...) {
    char szName[200];
    va_list args;
    va_start(args, szFormat);
    const bool bPasst = NameFormatieren(szName, szFormat, args);
    va_end(args);
    if (!bPasst) {
        gprintf(_("Dateiname zu lang, nicht gel\x94scht!\n"));
        return -1;
    }
    if (!bIDE) gprintf(_("L\xF6sche: %s\n"), szName);
    // A failed removal is not told here; the caller has to look at the result.
    return dos::remove(szName);
}
