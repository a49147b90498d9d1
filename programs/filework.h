// File wrappers that report on the console: open with a complaint (and its
// reason) and a key wait, close what may be absent, existence by a
// formatted name, deletion with an echo; names that are taken; files
// written in whole units.
#pragma once

#include <string>

#include "datentyp.h"

extern dos::ffblk dosDateiInfo;

std::FILE* FileOpen(const char* szDateiName, const char* szModus);
void FileClose(std::FILE* Datei);
char* DateiExist(const char* szFormat, ...) KX_PRINTF(1, 2);
int Loeschen(const char* szFormat, ...) KX_PRINTF(1, 2);

// The reason of a failed file operation (an errno value), on a line of its
// own under the message that names the file.
void GrundAusgeben(int iFehler);

// Whether any directory entry has this name: a file, a directory, a link
// (also one that leads nowhere), a FIFO or a device. A new file is never
// written under a taken name.
bool NameBelegt(const char* szName);

// A file that grows by whole units (a flight record, a dump line, a printer
// line): the bytes of a unit are collected and written together when it is
// complete, so the file always ends after a whole unit, also after a crash.
// A unit that cannot be written is cut away again and the next unit is
// tried whole.
struct EinheitenDatei {
    std::FILE* Datei = nullptr;
    std::string sOffen;              // bytes of the unit in progress
    long lGanz = 0;                  // the length after the last whole unit
    bool bGestoert = false;          // writing fails (reported)
    bool bEntferntGemeldet = false;  // the file's name is gone (reported)
    int iFehler = 0;                 // errno of the last failure
};

// What a write has to be told on the console: nothing, the first failure
// (reason in iFehler), writing works again, the file has been removed.
enum class EinheitMeldung { Keine, Fehler, Wieder, Entfernt };

// A file opened in binary mode, written in units from its position on;
// null leaves it unset.
void EinheitenDateiSetzen(EinheitenDatei& D, std::FILE* Datei);
// Bytes of a unit; bEnde with its last ones, which writes the unit.
EinheitMeldung EinheitSchreiben(EinheitenDatei& D, const void* pDaten, std::size_t uiLaenge, bool bEnde);
// Writes the bytes of a unit cut short by the end of the run.
EinheitMeldung EinheitRestSchreiben(EinheitenDatei& D);
// Tells a write's message about the file of that kind ("Empfangsdatei",
// "Druckerdatei") and name, with the reason on the next line. Inside a
// printer line the message starts on a line of its own and the printer's
// line feed ends it.
void EinheitMelden(EinheitMeldung Meldung, const EinheitenDatei& D, const char* szArt, const char* szName,
                   bool bInDruckerZeile);
