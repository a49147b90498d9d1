// The seam between the upload and the readers of other programs' waypoint
// files: the profile's settings for the conversion, the conversion into
// .KXT text, and the console lines of a waypoint file with bad lines.
#include "fremde_wendepunkte.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fenster.h"
#include "filework.h"
#include "formats/readers.h"
#include "initial.h"
#include "pc/cp437.h"
#include "stored_flight.h"

namespace {

// Lines shown of a file with many bad ones.
constexpr unsigned uiMaxGezeigt = 20;

// The reason in the program's words.
const char* Grund(formats::Problem Problem) {
    switch (Problem) {
    case formats::Problem::no_header: return _("keine Kopfzeile mit den Spalten lat und lon");
    case formats::Problem::missing_field: return _("Feld fehlt");
    case formats::Problem::bad_latitude: return _("keine Breite");
    case formats::Problem::bad_longitude: return _("keine L\x84nge");
    case formats::Problem::bad_elevation: return _("keine H\x94he");
    case formats::Problem::no_name: return _("kein Name");
    case formats::Problem::not_xml: return _("kein lesbares XML");
    case formats::Problem::out_of_range:
        return _(
            "Koordinate au\xE1"
            "erhalb des Bereichs");
    case formats::Problem::zero_position: return _("Position 0/0");
    case formats::Problem::not_a_waypoint: return _("keine Wegpunkt-Zeile");
    case formats::Problem::not_json: return _("kein lesbares JSON");
    case formats::Problem::bad_task: return _("keine Aufgabe");
    case formats::Problem::unknown_point: return _("kein solcher Wegpunkt in der Datei");
    }
    return "";
}

}  // namespace

bool FremdeWendepunktDatei(const char* szDateiName) {
    formats::WaypointFormat Format{};
    return formats::format_of_name(szDateiName, Format);
}

bool WendepunktEinstellungen(const char* szProfil, formats::InstrumentSettings& Einstellungen) {
    const char* szDatei = szProfil != nullptr ? szProfil : szProgrammIniName;
    Einstellungen.name1_length = GetPrivateProfileInt("Wendepunkt", "MaxLaengeName1", 8, szDatei);
    Einstellungen.name2_length = GetPrivateProfileInt("Wendepunkt", "MaxLaengeName2", 4, szDatei);
    char* pszTabelle = nullptr;
    GetPrivateProfileString("Wendepunkt", "Typ-Tabelle", "", &pszTabelle, szDatei);
    const std::string Tabelle = pszTabelle != nullptr ? pszTabelle : "";
    std::free(pszTabelle);
    Einstellungen.types = formats::standard_types();
    if (Tabelle.empty()) return true;
    const auto Gelesen = formats::parse_types(Tabelle);
    if (!Gelesen) return false;
    Einstellungen.types = *Gelesen;
    return true;
}

void WendepunktZeileMelden(unsigned& uiFehler, unsigned uiZeile, const char* szGrund, const std::string& Detail) {
    if (++uiFehler > uiMaxGezeigt) return;
    gprintf(_("Zeile %u: %s"), uiZeile, szGrund);
    // The file's own text, shown in the console's characters.
    if (!Detail.empty()) gprintf(" (%s)", pc::utf8_to_cp437(Detail.substr(0, 60)).c_str());
    gprintf("\n");
}

void WendepunktPruefungMelden(unsigned uiFehler, const char* szDateiName) {
    if (uiFehler > uiMaxGezeigt) gprintf(_("... und %u weitere Zeilen\n"), uiFehler - uiMaxGezeigt);
    gprintf(_("Nichts gesendet: %u fehlerhafte Zeile(n) in %s.\n"), uiFehler, szDateiName);
}

namespace {

// The bytes of another program's waypoint file (found by its DOS name).
bool FremdeDateiLesen(const char* szDateiName, std::string& Bytes) {
    std::FILE* Datei = FileOpen(szDateiName, "rb");
    if (Datei == nullptr) return false;
    char acStueck[65536];
    // Bounded as the tools' inputs: a file larger than any waypoint list is
    // not read on (FileOpen already refuses FIFOs and devices).
    for (std::size_t n; Bytes.size() <= kStoredFileLimit && (n = std::fread(acStueck, 1, sizeof acStueck, Datei)) > 0;)
        Bytes.append(acStueck, n);
    const bool bGelesen = std::ferror(Datei) == 0 && Bytes.size() <= kStoredFileLimit;
    FileClose(Datei);
    return bGelesen;
}

}  // namespace

bool FremdeDateiUmwandeln(const char* szDateiName, std::string& KxtText, unsigned& uiFehler) {
    formats::WaypointFormat Format{};
    if (!formats::format_of_name(szDateiName, Format)) return false;
    std::string Bytes;
    if (!FremdeDateiLesen(szDateiName, Bytes)) return false;

    const formats::WaypointFile Gelesen = formats::read_waypoints(Format, Bytes);
    formats::InstrumentSettings Einstellungen;
    if (!WendepunktEinstellungen(nullptr, Einstellungen))
        gprintf(_("Typ-Tabelle im Profil nicht lesbar (wie 2A,3F,4A,5A): die Standard-Tabelle gilt.\n"));
    const formats::InstrumentConversion Umgewandelt = formats::to_instrument(Gelesen.points, Einstellungen);
    // Skipped lines and refused points, in the order of their lines.
    std::vector<formats::Skip> Fehler = Gelesen.skipped;
    Fehler.insert(Fehler.end(), Umgewandelt.refused.begin(), Umgewandelt.refused.end());
    std::stable_sort(Fehler.begin(), Fehler.end(),
                     [](const formats::Skip& a, const formats::Skip& b) { return a.line < b.line; });
    for (const formats::Skip& Skip : Fehler)
        WendepunktZeileMelden(uiFehler, Skip.line, Grund(Skip.problem), Skip.detail);
    KxtText = formats::kxt_text(Umgewandelt.points);
    return true;
}

bool FremdeDateiNamen(const char* szDateiName, std::vector<formats::HeldName>& Namen) {
    formats::WaypointFormat Format{};
    std::string Bytes;
    if (!formats::format_of_name(szDateiName, Format) || !FremdeDateiLesen(szDateiName, Bytes)) return false;
    const formats::WaypointFile Gelesen = formats::read_waypoints(Format, Bytes);
    formats::InstrumentSettings Einstellungen;
    WendepunktEinstellungen(nullptr, Einstellungen);
    const formats::InstrumentConversion Umgewandelt = formats::to_instrument(Gelesen.points, Einstellungen);
    // The converted points keep their lines: each finds its own name there.
    std::size_t i = 0;
    for (const formats::InstrumentWaypoint& Punkt : Umgewandelt.points) {
        while (i < Gelesen.points.size() && Gelesen.points[i].line != Punkt.line) ++i;
        Namen.push_back({Punkt.name1, Punkt.name1, i < Gelesen.points.size() ? Gelesen.points[i].name : ""});
    }
    return true;
}
