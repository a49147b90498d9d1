// Serial port driver: the interrupt-driven UART with its receive ring
// buffer, and the timer-tick handler whose counters pace the program.
#pragma once

#include "datentyp.h"
#include "pc/cpu.h"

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
extern BYTE aucEmpfangsPuffer[256];
extern WORD wSchreibIndex;
extern WORD wLeseIndex;
extern bool bErsteInitialisierung;

void SIOInitialisierung();
int SIORead();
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
