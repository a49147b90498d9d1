// Everything received from the instrument in flight-data mode: framing of
// records and sentences, the replies, and the flight-data records.
#pragma once

#include "datentyp.h"

// Framing state of the receive side.
extern char sDaten[200];
extern BYTE ucEmpfangsIndex;
extern BYTE ucSatzLaenge;
extern bool bNMEAEmpfang;
extern WORD wFFZaehler;
// Raw echo of every received byte (Alt+A); decoded records hidden (Enter).
extern bool bDarstellung;
extern bool bAnzeigeStatus;
// Single-waypoint upload: an acknowledgement does not send the next one.
extern bool bEinzelWP;
// The memory dump asked for with M runs: unlike the dump of a whole run
// ("TextSpeicher") it ends by itself, and Esc ends it.
extern bool bSpeicherAuszug;

// One decoded point; 45 bytes, packed, as the table of recent points holds it.
#pragma pack(push, 1)
struct BRVPunktDaten {
    BYTE ucStatus;  // bit 0 mode flag, bit 1 turn flag, bit 2 turn to the left
    BYTE aucZeit[4];
    float fBreite;
    float fLaenge;
    float fSteigen1;
    float fSteigen2;
    std::int16_t iHoehe;
    std::int16_t iQFE;
    std::int16_t iKennwert;
    std::int16_t iGPSWert;
    float fFahrt1;
    float fFahrt2;
    float fKurs;
    float fKursAenderung;
};
#pragma pack(pop)
static_assert(sizeof(BRVPunktDaten) == 45, "a point entry has 45 bytes");

// The last 10 decoded points, entry 0 the newest.
extern BRVPunktDaten BRVPunkt[10];
extern char szDatenOutput[200];

void BRVDatenBehandlung(std::FILE* file, int byte);
// Memory-dump mode for the range of wBytes bytes just requested: the dump
// ends once they are in (never for 0), its lines start at column 0.
void SpeicherAuszugBeginnen(WORD wBytes);
// Memory-dump mode ends (TransferEnde): the part of a dump line is shown
// and stored, a requested dump tells how many bytes came, and the framing
// starts afresh, waiting for "$".
void SpeicherEmpfangBeenden();

// The instrument's 4-byte float (exponent first, bias 129) as a PC float.
float FPUmwandlungBRV_PC(const BYTE* pucWert);
// 16-bit value, low byte first, at *pcOffset; the offset moves on by 2.
std::int16_t IntegerWert(const BYTE* pucSatz, signed char* pcOffset);
float FloatIntegerWert(const BYTE* pucSatz, signed char* pcOffset);
// Decoders into BRVPunkt[0]; true when the record carries a GPS fix.
bool BRVPunktSetzen0(const BYTE* pucSatz, signed char cLaenge);
bool BRVPunktSetzen(const BYTE* pucSatz, signed char cLaenge);
// Decodes a record and shows its line unless bAnzeigeStatus is set.
void BRVDatenSatz(const BYTE* pucSatz, signed char cLaenge);
// The text line of BRVPunkt[0] into szDatenOutput (two lines with a fix).
void BRVZeileBilden(bool bFix);

// Back to the state at load; for tests and fuzzers that reuse the process.
void BRVEmpfangRuecksetzen();
// Writes what the capture file still holds back (a dump line cut by the
// end of the run), before the files are closed.
void EmpfangsDateiAbschliessen();
