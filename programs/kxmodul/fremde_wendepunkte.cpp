// The seam between the upload and the readers of other programs' waypoint
// files: the profile's settings for the conversion.
#include "fremde_wendepunkte.h"

#include <cstdlib>

#include "formats/readers.h"
#include "initial.h"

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
