// Profile reader, program and directory names (start-up and settings).
#pragma once

#include "datentyp.h"

extern char szProgrammIniName[82];
extern char* aszVerzeichnisArray[10];

unsigned GetPrivateProfileString(const char* szSektion, const char* szSchluessel, const char* szDefault,
                                 char** ppszErgebnis, const char* szDateiName);
// A value read whole, for names and types: ";" and "/" belong to it (no
// comment rule), only blanks, tabs and "=" separate it from the key, and
// blanks and tabs at its end are removed.
unsigned GetPrivateProfileGanz(const char* szSektion, const char* szSchluessel, const char* szDefault,
                               char** ppszErgebnis, const char* szDateiName);
unsigned GetProfileString(const char* szSektion, const char* szSchluessel, const char* szDefault, char** ppszErgebnis);
WORD GetPrivateProfileInt(const char* szSektion, const char* szSchluessel, WORD wDefault, const char* szDateiName);
WORD GetProfileInt(const char* szSektion, const char* szSchluessel, WORD wDefault);
bool GetPrivateProfileBit(const char* szSektion, const char* szSchluessel, unsigned uiDefault, const char* szDateiName);
bool GetProfileBit(const char* szSektion, const char* szSchluessel, unsigned uiDefault);
unsigned VerzeichnisSetzen(const char* szSchluessel, const char* szDefault, char** ppszEintrag);
void VerzeichnisseRuecksetzen();
void Initialisierung(const char* szArgv0);
// The language the profile's [Sprache] Sprache names, when it names one.
void SpracheSetzen();
void ProgrammNameSetzen(const char* szArgv0);
