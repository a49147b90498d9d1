// Waypoint files of other programs (.cup, .dat, .wpt, .gpx): the profile's
// settings for their conversion, and for the upload the .KXT text the
// conversion makes of them, which the upload then reads as a .KXT file.
#pragma once

#include <string>

#include "formats/instrument.h"

// The name's extension names another program's waypoint file.
bool FremdeWendepunktDatei(const char* szDateiName);

// The settings of the profile's [Wendepunkt] section: MaxLaengeName1,
// MaxLaengeName2, Typ-Tabelle (the type letters of the CUP styles, such as
// "2A,3F,4A,5A"; styles not named are L). szProfil null: the program's own
// profile. False when Typ-Tabelle cannot be read; the standard table holds then.
bool WendepunktEinstellungen(const char* szProfil, formats::InstrumentSettings& Einstellungen);
