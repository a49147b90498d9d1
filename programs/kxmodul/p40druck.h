// Print capture: the instrument's printer stream collected into lines,
// shown and written to a dated text file, with the stream of zero bytes
// that tells the instrument its printer is on-line.
#pragma once

#include "datentyp.h"

// Printer on-line: while set, every received byte keeps the zero stream going.
extern bool bP40An;
// Path of the capture text file; directory, backslash and "DDMMYYA.txt".
extern char szDruckerFileName[82];
// The capture text file while a capture runs, otherwise null.
extern std::FILE* DruckerFile;
// The printer line being collected: at most 254 bytes and the NUL.
extern char acbP40Zeile[256];
extern char* pP40Zeiger;

void P40DruckStart();
void P40DruckEnde();
void DruckerByteEmpfang(char cByte);
void f2dDruckeZeile();
