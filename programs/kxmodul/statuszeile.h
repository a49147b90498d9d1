// The program's part of the status line: its mode, the file that takes the
// received data with its size, and the progress of an upload or replay.
#pragma once

#include "datentyp.h"

// The instrument kind and mode words the program runs with.
void StatusModus();
void StatusDatei(const char* szName, long lGroesse);
void StatusDateiGroesse(long lGroesse);
// A print capture names its own file while it runs (szName, or nullptr
// when it has none); at its end the line names again the file it named
// before, with that file's size.
void StatusDruckStart(const char* szName);
void StatusDruckEnde();
// "Wendepunkt 12", "Sende-Punkt 37": the word and the number.
void StatusFortschritt(const char* szWort, unsigned long ulNummer);
void StatusFortschrittEnde();
