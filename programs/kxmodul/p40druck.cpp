// Print capture: takes the printer's place on the instrument's serial line.
// Every received byte is collected into printer lines; each line is shown on
// the console and written, exactly as received, to a dated text file. While
// the printer is on-line a stream of zero bytes goes back to the instrument.
#include "p40druck.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DOSUtil.h"
#include "brv_send.h"
#include "fenster.h"
#include "filework.h"
#include "initial.h"
#include "kxmodul.h"
#include "pc/hardware_calls.h"
#include "sio_pc.h"
#include "statuszeile.h"

bool bP40An;
char szDruckerFileName[82];
std::FILE* DruckerFile;
char acbP40Zeile[256];
char* pP40Zeiger = acbP40Zeile;

namespace {

// A printer line holds at most this many bytes; further bytes are dropped.
constexpr std::size_t kcbZeileMax = 254;
// The directory, a backslash and "DDMMYYA.txt" fill szDruckerFileName.
constexpr std::size_t kcbVerzeichnisMax = sizeof szDruckerFileName - 1 - 1 - 11;
// Zero bytes sent per received byte while the printer is on-line.
constexpr BYTE kcbStrom = 100;

// The capture file, written in whole printer lines.
EinheitenDatei Druck;

// The letters a capture file of one day may end in: A to Z, then 0 to 9.
// Beyond Z the next character codes would be "[" and "\", which is a path
// separator; past 9 there is no free name, and no existing file is ever
// overwritten.
char NaechsterBuchstabe(char cBuchstabe) {
    if (cBuchstabe >= 'A' && cBuchstabe < 'Z') return static_cast<char>(cBuchstabe + 1);
    if (cBuchstabe == 'Z') return '0';
    if (cBuchstabe >= '0' && cBuchstabe < '9') return static_cast<char>(cBuchstabe + 1);
    return '\0';
}

// The directory for the capture files, created when missing; empty for the
// current directory. Too long a setting would not leave room for the file
// name, so it is reported like a directory that cannot be created.
void VerzeichnisPruefen(char* pszVerzeichnis) {
    if (std::strlen(pszVerzeichnis) > kcbVerzeichnisMax) {
        Stop(_("  Verzeichnis '%s' ist zu lang f\x81r den Dateinamen!"), pszVerzeichnis);
        pszVerzeichnis[0] = '\0';
        return;
    }
    dos::ffblk Eintrag;
    const int iAlles = dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM;
    if (dos::findfirst(pszVerzeichnis, &Eintrag, iAlles) == 0) return;
    if (dos::mkdir(pszVerzeichnis) != 0) {
        const int iFehler = errno;
        Stop(_("  Verzeichnis '%s' konnte nicht erzeugt werden!\n%s"), pszVerzeichnis, dos::strerror(iFehler));
        pszVerzeichnis[0] = '\0';
    }
}

// The console's printing takes at most 199 characters per call, so a long
// line is shown in pieces: the whole line appears, as in the file. It is
// shown as text up to its first NUL byte.
void ZeileAnzeigen(const char* pszZeile) {
    std::size_t uiRest = std::strlen(pszZeile);
    while (uiRest > 0) {
        char szStueck[200];
        const std::size_t uiStueck = uiRest < sizeof szStueck - 1 ? uiRest : sizeof szStueck - 1;
        std::memcpy(szStueck, pszZeile, uiStueck);
        szStueck[uiStueck] = '\0';
        gprintf("%s", szStueck);
        pszZeile += uiStueck;
        uiRest -= uiStueck;
    }
}

}  // namespace

void P40DruckStart() {
    dos::date Datum;
    dos::getdate(&Datum);

    char* pszVerzeichnis = nullptr;
    GetProfileString("Verzeichnisse", "P40Speicher", "", &pszVerzeichnis);
    VerzeichnisPruefen(pszVerzeichnis);

    std::snprintf(szDruckerFileName, sizeof szDruckerFileName, "%s%s%02d%02d%02dA.txt", pszVerzeichnis,
                  pszVerzeichnis[0] != '\0' ? "\\" : "", Datum.da_day, Datum.da_mon, Datum.da_year % 100);
    std::free(pszVerzeichnis);

    char* pszBuchstabe = std::strrchr(szDruckerFileName, '.') - 1;
    while (NameBelegt(szDruckerFileName)) {
        *pszBuchstabe = NaechsterBuchstabe(*pszBuchstabe);
        if (*pszBuchstabe == '\0') {
            // All 36 names of the day are taken: the capture runs unstored.
            gprintf(_("Keine freie Druckerdatei f\x81r heute!\n"));
            szDruckerFileName[0] = '\0';
            break;
        }
    }

    gprintf(_("Drucker-Start (%s) \n"), szDruckerFileName);
    bP40 = true;
    bP40An = true;

    // Created new: never through a link or into a FIFO or device. A file
    // that cannot be created is reported and leaves the capture running
    // without one.
    DruckerFile = szDruckerFileName[0] != '\0' ? dos::fopen(szDruckerFileName, "wbx") : nullptr;
    if (DruckerFile == nullptr && szDruckerFileName[0] != '\0') {
        const int iFehler = errno;
        gprintf(_("Druckerdatei '%s' konnte nicht angelegt werden, Daten werden nur angezeigt!\n"), szDruckerFileName);
        GrundAusgeben(iFehler);
    }
    EinheitenDateiSetzen(Druck, DruckerFile);
    StatusDruckStart(DruckerFile != nullptr ? szDruckerFileName : nullptr);
    pP40Zeiger = acbP40Zeile;

    // DTR, RTS and OUT2 on: the printer is there.
    pc::outportb(static_cast<WORD>(com + 4), 0x0B);

    std::memset(aucOutput, 0, kcbStrom);
    cbOutputZaehler = kcbStrom;
    cbOutputZeiger = 0;
    StandardOutput();
}

void P40DruckEnde() {
    // Only OUT2 stays on: DTR and RTS off, the printer has gone.
    pc::outportb(static_cast<WORD>(com + 4), 0x08);
    gprintf(_("\nDrucker-Ende (%s) \n"), szDruckerFileName);
    bP40 = false;
    bP40An = false;
    if (DruckerFile != nullptr) {
        dos::fclose(DruckerFile);
        DruckerFile = nullptr;
    }
    EinheitenDateiSetzen(Druck, nullptr);
    StatusDruckEnde();
}

void DruckerByteEmpfang(char cByte) {
    // Each byte from the instrument asks for the stream to go on; the send
    // position stays where it is.
    cbOutputZaehler = bP40An ? kcbStrom : 0;

    switch (static_cast<BYTE>(cByte)) {
    case 0x0A: gputchar('\n'); break;
    case 0x0D: f2dDruckeZeile(); break;
    default:
        if (static_cast<std::size_t>(pP40Zeiger - acbP40Zeile) < kcbZeileMax) *pP40Zeiger++ = cByte;
        break;
    }
}

void f2dDruckeZeile() {
    *pP40Zeiger = '\0';
    ZeileAnzeigen(acbP40Zeile);

    // All bytes of the line, NUL bytes included, then CR LF: one unit, on
    // the disk whole or not at all, so a crash or a full disk loses at most
    // the line in progress.
    const std::size_t uiLaenge = static_cast<std::size_t>(pP40Zeiger - acbP40Zeile);
    if (uiLaenge > 0) {
        if (DruckerFile != Druck.Datei) EinheitenDateiSetzen(Druck, DruckerFile);
        EinheitSchreiben(Druck, acbP40Zeile, uiLaenge, false);
        EinheitMelden(EinheitSchreiben(Druck, "\r\n", 2, true), Druck, _("Druckerdatei"), szDruckerFileName, true);
        // Without a print file the line keeps naming the capture file.
        if (Druck.Datei != nullptr) StatusDateiGroesse(Druck.lGanz);
    }
    pP40Zeiger = acbP40Zeile;
}
