// The look-up of the task points before S sends them, and the question
// when one is missing (see strecken_pruefung.h).
#include "strecken_pruefung.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brv_send.h"
#include "fenster.h"
#include "formats/task_lookup.h"
#include "formats/text.h"
#include "initial.h"
#include "pc/cp437.h"

namespace {

// True from the moment the question is printed until a key answers it, a new check starts or the
// state is reset.
bool bStreckenFrage;

// Only prints the question and sets the flag, without waiting for a key; the answer arrives later
// through StreckenFrageBeantworten.
void StreckeFragen() {
    bStreckenFrage = true;
    gprintf(_("Strecke trotzdem senden? J = ja, jede andere Taste = nein\n"));
}

}  // namespace

bool StreckePruefen(const std::vector<std::string>& asGeschrieben) {
    // A question left over from an earlier check is dropped, so a check that succeeds leaves none
    // open.
    bStreckenFrage = false;
    char* pszDatei = nullptr;
    GetProfileString("Wendepunkt", "Wendepunkt-Datei", "", &pszDatei);
    // The text is copied before the buffer is freed, and a null pointer becomes an empty name,
    // since std::string must not be built from null.
    const std::string sDatei = pszDatei != nullptr ? pszDatei : "";
    std::free(pszDatei);
    if (sDatei.empty()) {
        gprintf(
            _("\nKeine Wendepunkt-Datei im Profil ([Wendepunkt] Wendepunkt-Datei): die Strecke ist nicht "
              "gepr\x81"
              "ft.\n"));
        StreckeFragen();
        return false;
    }
    std::vector<formats::HeldName> Namen;
    if (!WendepunktNamenLesen(sDatei.c_str(), Namen)) {
        gprintf(_("\nWendepunkt-Datei %s nicht lesbar: die Strecke ist nicht gepr\x81"
                  "ft.\n"),
                sDatei.c_str());
        StreckeFragen();
        return false;
    }

    const std::size_t uiUploadLaenge = GetProfileInt("Wendepunkt", "MaxLaengeName1", 8);
    std::vector<std::string> asFehlend;
    for (std::size_t i = 0; i < asGeschrieben.size() && i < wStreckenPunktAnzahl; ++i) {
        const std::string sUtf8 = Utf8(asGeschrieben[i]);
        const auto Gefunden =
            formats::find_task_point(Namen, {asGeschrieben[i], sUtf8}, wNamensLaenge[0], uiUploadLaenge);
        if (!Gefunden) {
            // The loop goes on after a miss, so one message names all the missing points; this
            // point keeps its szName.
            asFehlend.push_back(asGeschrieben[i]);
            continue;
        }
        StreckenPunktDaten& Punkt = aStreckenPunkt[i];
        if (*Gefunden == Punkt.szName) continue;
        // The name the instrument holds: what the upload made of the written one.
        gprintf(_("\nStreckenpunkt %.40s wird als %s gesendet."), asGeschrieben[i].c_str(), Gefunden->c_str());
        // Cuts the name to the field's size, NUL included. The change stays even if another point
        // is missing and the question follows.
        std::snprintf(Punkt.szName, sizeof Punkt.szName, "%s", Gefunden->c_str());
    }
    if (asFehlend.empty()) return true;
    gprintf(_("\nNicht in der Wendepunkt-Datei %s:"), sDatei.c_str());
    for (const std::string& sName : asFehlend) gprintf(" %.40s", sName.c_str());
    gprintf("\n");
    StreckeFragen();
    return false;
}

// Text that to_utf8 leaves unchanged is returned as it is. A lone byte 0x81 is not valid UTF-8, so
// it is converted as code page 437 and becomes ü.
std::string Utf8(const std::string& sText) {
    return formats::to_utf8(sText) == sText ? sText : pc::cp437_to_utf8(sText);
}

bool StreckenFrageOffen() { return bStreckenFrage; }

void StreckenFrageBeantworten(int iTaste) {
    // Cleared before sending, so StreckenFrageOffen already reports false while StreckeSenden
    // runs.
    bStreckenFrage = false;
    if (iTaste == 'J' || iTaste == 'j' || iTaste == 'Y' || iTaste == 'y') {
        StreckeSenden();
    } else {
        gprintf(_("Strecke nicht gesendet.\n"));
    }
}

void StreckenPruefungRuecksetzen() { bStreckenFrage = false; }
