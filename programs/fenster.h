// Console output: every message of the program goes through these two.
#pragma once

#include "datentyp.h"

void gprintf(const char* szFormat, ...) KX_PRINTF(1, 2);
void gputchar(char c);
