// Hot keys: every key read passes through ProgrammTaste.
#pragma once

#include "datentyp.h"

int ProgrammTaste(int iTaste);
