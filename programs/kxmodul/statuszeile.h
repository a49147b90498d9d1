// The program's part of the status line: its mode, the file that takes the
// received data with its size, and the progress of an upload or replay.
#pragma once

#include "datentyp.h"

// The instrument kind and mode words the program runs with.
void StatusModus();
void StatusDatei(const char* szName, long lGroesse);
void StatusDateiGroesse(long lGroesse);
// "Wendepunkt 12", "Sende-Punkt 37": the word and the number.
void StatusFortschritt(const char* szWort, unsigned long ulNummer);
void StatusFortschrittEnde();
