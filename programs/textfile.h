// Line reading and line cleaning shared by the profile reader and the
// flight-simulation file.
#pragma once

#include "datentyp.h"

unsigned ZeileLesen(char* szPuffer, std::FILE* Datei, DWORD dwMaximum);
// The same line as read, without the cleaning: comments stay.
unsigned ZeileRohLesen(char* szPuffer, std::FILE* Datei, DWORD dwMaximum);
void ZeigerVorschub(char** ppszText);
