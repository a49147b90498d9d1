// Waypoint files of other programs (.cup, .dat, .wpt, .gpx): the profile's
// settings for their conversion, and for the upload the .KXT text the
// conversion makes of them, which the upload then reads as a .KXT file.
#pragma once

#include <string>
#include <vector>

#include "formats/instrument.h"
#include "formats/task_lookup.h"

// The name's extension names another program's waypoint file.
bool FremdeWendepunktDatei(const char* szDateiName);

// The settings of the profile's [Wendepunkt] section: MaxLaengeName1,
// MaxLaengeName2, Typ-Tabelle (the type letters of the CUP styles, such as
// "2A,3F,4A,5A"; styles not named are L). szProfil null: the program's own
// profile. False when Typ-Tabelle cannot be read; the standard table holds then.
bool WendepunktEinstellungen(const char* szProfil, formats::InstrumentSettings& Einstellungen);

// Shows one bad line of the waypoint file, "Zeile N: reason (detail)", and
// counts it; past the first 20 only the count grows.
void WendepunktZeileMelden(unsigned& uiFehler, unsigned uiZeile, const char* szGrund, const std::string& Detail);
// The end of a check that found uiFehler bad lines: the lines not shown
// and "Nichts gesendet".
void WendepunktPruefungMelden(unsigned uiFehler, const char* szDateiName);

// The .KXT text of another program's waypoint file (found by its DOS name),
// made with the profile's settings. Every line skipped and every point
// refused is shown and counted in uiFehler; false when the file cannot be
// read.
bool FremdeDateiUmwandeln(const char* szDateiName, std::string& KxtText, unsigned& uiFehler);

// The names the instrument holds after the upload of another program's
// waypoint file, with the file's own names, in the upload's order; quietly
// (the upload shows the file's bad lines). False when it cannot be read.
bool FremdeDateiNamen(const char* szDateiName, std::vector<formats::HeldName>& Namen);
