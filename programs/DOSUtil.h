// Small text and DOS routines: appending formatted text, the DOS-prompt
// message with a key wait, printing the current directory.
#pragma once

#include "datentyp.h"

char* strtext(char* szZiel, const char* szFormat, ...) KX_PRINTF(2, 3);
int Stop(const char* szFormat, ...) KX_PRINTF(1, 2);
void PrintDir();
