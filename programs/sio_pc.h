// Serial port driver: the interrupt-driven UART with its receive ring
// buffer, and the timer-tick handler whose counters pace the program.
#pragma once

#include "datentyp.h"
#include "pc/hardware_calls.h"

extern WORD ucComPort;
extern WORD com;
extern WORD* auiComAdresse;
extern bool bReadInterrupt;
extern bool bTransmitInterrupt;
extern bool bTimerInterrupt;
extern WORD wTimerZaehler;
extern WORD wReadTime;
extern WORD wTimeOutZaehler;
extern const WORD IRQ[9];
extern BYTE COMInterrupt;
extern dos::InterruptHandler AlteComFunktion;
extern dos::InterruptHandler AlteTimerFunktion;
extern bool bSIOInterruptGesetzt;
extern bool bTimerInterruptGesetzt;
// The receive ring: 128 KiB, more than four minutes of the instrument's
// 480 bytes a second, so a loop held up by a long operation loses nothing.
// One place stays free, so equal indices always mean empty.
constexpr DWORD dwEmpfangsPufferGroesse = 128 * 1024;
extern BYTE aucEmpfangsPuffer[dwEmpfangsPufferGroesse];
extern DWORD wSchreibIndex;
extern DWORD wLeseIndex;
extern bool bErsteInitialisierung;
// Bytes the handler found no room for; the reception loop reports and
// clears the count (EmpfangsVerlustAbholen).
extern DWORD dwVerloreneBytes;

void SIOInitialisierung();
int SIORead();
// The count of bytes lost to a full ring since the last call, cleared.
DWORD EmpfangsVerlustAbholen();
void SetSIOBit(WORD wPort, BYTE ucBit);
void ResetSIOBit(WORD wPort, BYTE ucBit);
void BaudRate(std::int32_t lBaud, bool bParitaet);
BYTE incom(WORD wPort);
void SIOInterruptSetzen();
void SIOInterruptRuecksetzen();
void TimerInterruptSetzen();
void TimerInterruptRuecksetzen();
// The serial interrupt handler and the timer-tick handler.
void iGetCom();
void iTimer();
