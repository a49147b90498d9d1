// Everything sent to the instrument: the output buffer and its byte-at-a-
// time sender, sentence framing and transfer control; the waypoint upload,
// the flight simulation and the stored flight data built on it.
#pragma once

#include <vector>

#include "datentyp.h"
#include "formats/task_lookup.h"

extern BYTE aucOutput[256];
extern BYTE cbOutputZaehler;
extern BYTE cbOutputZeiger;

// Upload and simulation state read by the sender.
extern bool bBRVWendePunktUpload;
// A waypoint upload runs: set by each waypoint sent, cleared by the end of
// the transfer (end of file, error, Esc) and by each acknowledgement, which
// sets it again only by sending the next waypoint (not after a single step,
// F8). Unlike bBRVWendePunktUpload it outlives the first byte of the reply,
// so Esc can stop the upload between sentences and a late acknowledgement
// goes on only while it is set.
extern bool bUploadLaeuft;
extern WORD wWendepunktNummer;
extern bool bBRVDatenFile;

void CreateBRVSatz(const char* szText);
void StandardOutput();
void TransferEnde();
void TransferWiederholung();

// Waypoint and task upload.
void RT350WPI(const char* szModus);
void RT350WPR();

// Waypoint file and upload, task, memory dump request.
struct StreckenPunktDaten {
    char szName[20];
    char szZusatz[20];
};

extern bool bUnterbrechung;
extern DWORD dwDateiZeigerPosition;
extern std::FILE* pWPFile;
extern WORD wNamensLaenge[9];
extern bool bFrequenz;
extern bool bHoehe;
extern StreckenPunktDaten aStreckenPunkt[12];
extern WORD wStreckenPunktAnzahl;
extern WORD wStreckenPunkt;

void WendePunktInitialisierung();
// The names 1 the upload gives the waypoints of the file (a DOS name), in
// its order, read with the profile's lengths as the upload reads them: what
// the instrument holds after it. A file of the program's own layouts counts
// up to the first record that would stop the upload. False when the file
// cannot be found or read.
bool WendepunktNamenLesen(const char* szDatei, std::vector<formats::HeldName>& Namen);
void NeuerWendePunkt();
void RT350WPU();
void RT350WPI(const char* szModus);
void RT350SDL(unsigned uiErste, unsigned uiZweite);
void RT350Strecke();
// The task of aStreckenPunkt from its first sentence on.
void StreckeSenden();
void RT350WPR();
void RT350Fortsetzung();
// Completes the last frequency of the sentence to the 25 kHz raster; the
// buffer needs room for 3 more characters.
void fktFrequenzErweiterung(char* szSatz);
void LengthCorrection(const char* pszFeld, unsigned uiIndex, unsigned uiLaenge);
void ZeigerIncrement(char** ppsz, unsigned char ucAnzahl);
void ZeigerDecrement(char** ppszAnfang, char** ppszEnde);

// Back to the state at load; for tests and fuzzers that reuse the process.
void WendePunktRuecksetzen();

// Flight simulation: a recorded flight replayed as NMEA sentences paced by
// timer ticks, or a stored flight-data file stepped through record by record.
extern bool bSimulationsEnde0;
extern WORD wStartPunkt;
extern WORD wSendePunkt;
extern WORD wRMCAbstand;
extern char aszSatzTyp[20][4];
extern char aszSimulatorPunkt[12][30];

// Kind 1: the simulation file; kind 0: the stored flight-data file. Starts
// the simulation, or stops it when it runs.
void SimulatorAktivierung(unsigned uiArt);
// Prepares the next sentence or record in aucOutput; returns the ticks to
// wait before it is started. A first byte of 0 means nothing was prepared.
int SimulatorSatz();
// The pause's null record ("$", "R", "0" and 45 zero bytes) is in aucOutput.
bool NullSatz();
int TextLesen1(char* pcSatz);
// Moves dwPosition to the next flight-data record of a stored file at or
// after it, and the open file there. A unit is "$", 'G', 'R' or 'w' and a
// length byte of 3 to 199; a G or R record takes 48 bytes whatever its
// length byte, a short w record its length (it is passed whole). A unit
// counts when the end of the file or another unit's header follows it;
// with junk behind it, also when its length byte is its kind's (48, or
// any for w) and no unit starts inside it, which also takes a last record
// of 25 to 47 bytes. Any other byte (junk, a record cut short, text) is
// passed one at a time. False when the file holds no further record. A
// file of records from offset 0 gives each at its own position.
bool SatzSuchen(std::FILE* Datei, DWORD& dwPosition);
// The bytes the record search looks at from a position on: the longest
// unit and the header of the unit behind it.
constexpr std::size_t uiSuchFenster = 202;
// The record search's step over the uiDa bytes from a position on (all of
// uiSuchFenster, fewer only where the file ends there): 0 when a record
// starts there, the bytes to move on by when none does, -1 when the file
// holds no further record. SatzSuchen steps through a file with it.
long SatzImFenster(const BYTE* aucFenster, std::size_t uiDa);
// The reading step's repair of the time bytes of a 48-byte record just read
// (hours 0xC0 become 10 or 11 o'clock).
void SatzAufbereiten(BYTE* pucSatz);
// Reads the 48-byte record at the position of the open pWPFile into
// pcSatz, leaves dwDateiZeigerPosition behind it and closes the file.
// Nothing goes to the serial line: the display and the conversion only read.
void BRVDatenFile(char* pcSatz);
int RwSatzUmwandlung(const char* pcSatz);

// Back to the state at load; for tests and fuzzers that reuse the process.
void SimulatorRuecksetzen();

// Stored flight data: the page display and the IGC conversion.
void BRVDatenDarstellung();
void IGCUmwandlung();
// Appends the B record of BRVPunkt[0] to the IGC file being written; false
// when it could not be written.
bool IGCFixB(std::FILE* Datei);
// A B record line has at most 1 + 6 + 8 + 9 + 1 + 2 × 6 + 1 + 1 characters.
constexpr std::size_t uiIGCZeile = 128;
// The B record of BRVPunkt[0], ending in a line feed, in szZeile
// (uiIGCZeile bytes); returns its length.
std::size_t IGCFixBZeile(char* szZeile);
// The header lines of the pilot, glider type, registration and competition
// id from the profile's keys (section "Daten-Ausgabe", keys "IGC-Pilot",
// "IGC-Flugzeugtyp", "IGC-Kennzeichen", "IGC-Wettbewerbskennung"), each
// value read whole and written as ASCII; a key absent or empty (also after
// that) writes no line.
void IGCKopfZeilen(std::FILE* Datei, const char* szIniName);
// Whether the time of a decoded record can be a fix's: BCD digits, at most
// 23:59:59.
bool ZeitGueltig(const BYTE* aucZeit);
// The date of a capture-file name (day, month, year - 1900, a letter or
// digit, ".DAT"; any folder before it): false for other names. The fields
// are the name's digits, whether or not they make a day (KalenderTag).
bool DatumAusName(const char* szDatei, int& iTag, int& iMonat, int& iJahr);
// Whether day, month and year (in full) are a day of the calendar.
bool KalenderTag(int iTag, int iMonat, int iJahr);
