// File wrappers that report on the console: open with a complaint and a
// key wait, close what may be absent, existence by a formatted name,
// deletion with an echo.
#pragma once

#include "datentyp.h"

extern dos::ffblk dosDateiInfo;

std::FILE* FileOpen(const char* szDateiName, const char* szModus);
void FileClose(std::FILE* Datei);
char* DateiExist(const char* szFormat, ...) KX_PRINTF(1, 2);
int Loeschen(const char* szFormat, ...) KX_PRINTF(1, 2);
