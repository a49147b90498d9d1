// Program state and start-up: mode flags, capture file, the orderly end.
#pragma once

#include "datentyp.h"

extern bool bBRV;
extern bool bTarvex;
extern bool bMeridan;
extern BYTE ucGeraeteTyp;
extern bool bP40;
extern bool bBRVDaten;
extern bool bBRVSpeicherEmpfang;
extern bool bFlugDaten;
extern bool bSimulation;
extern bool bTestAnzeige;
extern bool bIDE;
extern char sWerkNr[20];
extern WORD wTimeOutZeit;
extern char szStartVerzeichnis[80];
extern char szEmpfangFileName[80];
extern std::FILE* FileZeiger;

// The program's main: start-up, then the reception loop.
int KxMain(int argc, char* argv[]);
// Builds szEmpfangFileName for today's date.
void EmpfangFileNameSetzen();
[[noreturn]] void ProgrammEnde();

// Reception loop (requests served when the line is quiet, display switch).
extern bool bReplace;
extern bool bUpdate;
extern bool bInfo;
extern bool bSimulationsEnde;
extern bool bDatenEmpfangAnzeige;

[[noreturn]] void DatenEmpfang();
void fktTransmitInterrupt();
void InitDrucker();
void putscr(BYTE ucByte);
// The zero keep-alive of the loop: after a received byte (Tarvex), and in
// a pass without one (print capture). The count is the loop's.
void KeepAliveNachEmpfang(WORD* pwZaehler);
void KeepAliveOhneEmpfang(WORD* pwZaehler);
