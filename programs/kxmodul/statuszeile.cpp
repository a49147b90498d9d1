// The program's fields of the status line, handed to the machine's model.
#include "statuszeile.h"

#include <string>

#include "kxmodul.h"
#include "pc/machine.h"

namespace {

// The file the line named when the print capture began.
bool bVorherGemerkt;
// Meaningful only while bVorherGemerkt is set.
std::string sVorherDatei;
long lVorherGroesse;

}  // namespace

void StatusModus() {
    std::string sModus = bBRV ? "BRV" : bTarvex ? "Tarvex" : bMeridan ? "Meridan" : "";
    if (bP40) sModus += " P40Simul";
    if (bBRVDaten) sModus += " BRVDaten";
    if (bFlugDaten) sModus += " TextSpeicher";
    // Each added word brings its own leading blank, so without an instrument kind " P40Simul" has
    // to lose it.
    if (!sModus.empty() && sModus[0] == ' ') sModus.erase(0, 1);
    pc::machine().status_line().set_mode(sModus);
}

void StatusDatei(const char* szName, long lGroesse) { pc::machine().status_line().set_file(szName, lGroesse); }

void StatusDateiGroesse(long lGroesse) { pc::machine().status_line().set_file_size(lGroesse); }

void StatusDruckStart(const char* szName) {
    pc::StatusLine& Zeile = pc::machine().status_line();
    // A second start without an end between keeps the first memory; otherwise the end would bring
    // back the capture's own file.
    if (!bVorherGemerkt) {
        bVorherGemerkt = true;
        sVorherDatei = Zeile.file();
        lVorherGroesse = Zeile.file_bytes();
    }
    if (szName != nullptr) Zeile.set_file(szName, 0);
}

void StatusDruckEnde() {
    // An end without a start must not overwrite the line with stale or empty values.
    if (!bVorherGemerkt) return;
    bVorherGemerkt = false;
    pc::machine().status_line().set_file(sVorherDatei, lVorherGroesse);
}

void StatusFortschritt(const char* szWort, unsigned long ulNummer) {
    // The word is translated here, so callers pass it untranslated.
    pc::machine().status_line().set_progress(std::string(_(szWort)) + " " + std::to_string(ulNummer));
}

void StatusFortschrittEnde() { pc::machine().status_line().set_progress({}); }
