// Serial port driver: programs the UART of the port named in the profile,
// installs the serial and timer-tick handlers, and keeps the receive ring
// buffer and the flags and tick counters the reception loop polls.
//
// The handlers run only at the machine's service points (halt, delay, the
// keyboard check, the end of a disable section), never in the middle of
// console drawing; so the diagnostic lines of the test display mode are
// printed by the handler itself without splitting other output.
#include "sio_pc.h"

#include <cstdlib>
#include <cstring>

#include "fenster.h"
#include "initial.h"
#include "kxmodul.h"

WORD ucComPort = 0;
WORD com = 0;
WORD* auiComAdresse = nullptr;
bool bReadInterrupt = false;
bool bTransmitInterrupt = false;
bool bTimerInterrupt = false;
WORD wTimerZaehler = 0;
WORD wReadTime = 0;
WORD wTimeOutZaehler = 0;
const WORD IRQ[9] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x70};
BYTE COMInterrupt = 0;
dos::InterruptHandler AlteComFunktion = nullptr;
dos::InterruptHandler AlteTimerFunktion = nullptr;
bool bSIOInterruptGesetzt = false;
bool bTimerInterruptGesetzt = false;
BYTE aucEmpfangsPuffer[dwEmpfangsPufferGroesse];
DWORD wSchreibIndex = 0;
DWORD wLeseIndex = 0;
bool bErsteInitialisierung = true;
DWORD dwVerloreneBytes = 0;

namespace {

constexpr WORD wTimerVektor = 0x1C;
constexpr WORD wPICBefehl = 0x20;
constexpr WORD wPICMaske = 0x21;
constexpr BYTE ucBIOSMaske = 0xB8;       // lines 3, 4, 5, 7 masked
constexpr WORD wReadTimeGrenze = 18000;  // about 16.5 minutes of ticks
constexpr WORD wTickPeriode = 36;        // about 2 seconds

// The BIOS table holds four ports; above that the program finds no
// address, as for a port the BIOS did not find.
WORD ComAdresse(WORD ucPort) {
    if (auiComAdresse == nullptr || ucPort < 1 || ucPort > 4) return 0;
    return auiComAdresse[ucPort];
}

// Diagnostic dump: all eight UART registers, read afresh.
void RegisterAusgeben() {
    for (WORD i = 0; i < 8; ++i) gprintf("0x%02X, ", incom(static_cast<WORD>(com + i)));
    gprintf("\n");
}

// One set-up of the UART with the handlers installed.
void SIOEinrichten() {
    dos::disable();
    // Reading every register clears whatever the UART held pending.
    for (WORD i = 0; i < 8; ++i) (void)incom(static_cast<WORD>(com + i));
    (void)incom(com);
    for (WORD i = 0; i < 8; ++i) (void)incom(static_cast<WORD>(com + i));
    dos::outportb(static_cast<WORD>(com + 4), 0x00);
    BaudRate(4800, false);
    dos::outportb(static_cast<WORD>(com + 1), 0x07);  // received data, transmitter empty, line status
    dos::outportb(static_cast<WORD>(com + 4), 0x08);  // OUT2 only: DTR and RTS low
    SIOInterruptSetzen();
    dos::enable();
}

}  // namespace

BYTE incom(WORD wPort) { return dos::inportb(wPort); }

void SetSIOBit(WORD wPort, BYTE ucBit) {
    BYTE ucWert = incom(wPort);
    ucWert = static_cast<BYTE>(ucWert | (ucBit < 8 ? 1u << ucBit : 0u));
    if (wPort == com + 4) ucWert |= 0x08;  // OUT2 keeps the interrupt line open
    dos::outportb(wPort, ucWert);
    (void)incom(com);
}

void ResetSIOBit(WORD wPort, BYTE ucBit) {
    BYTE ucWert = incom(wPort);
    ucWert = static_cast<BYTE>(ucWert & ~(ucBit < 8 ? 1u << ucBit : 0u));
    if (wPort == com + 4) ucWert |= 0x08;
    dos::outportb(wPort, ucWert);
}

void BaudRate(std::int32_t lBaud, bool bParitaet) {
    (void)incom(com);
    dos::outportb(static_cast<WORD>(com + 3), 0x80);
    // A rate of 0 or less leaves the divisor 0 instead of dividing by it.
    dos::outport(com, lBaud > 0 ? static_cast<WORD>(115200L / lBaud) : 0);
    dos::outportb(static_cast<WORD>(com + 3), 0x07);  // 8 data bits, 2 stop bits, no parity
    if (bParitaet) SetSIOBit(static_cast<WORD>(com + 3), 3);
}

void SIOInitialisierung() {
    char szWert[256] = "";
    char* pszWert = szWert;
    GetProfileString("Schnittstellen", "COM-Port", "COM1", &pszWert);
    ucComPort = 0;
    if (std::strlen(szWert) > 3) ucComPort = static_cast<WORD>(std::strtoul(szWert + 3, nullptr, 10));
    if (ucComPort == 0) ucComPort = 1;
    com = ComAdresse(ucComPort);

    (void)incom(com);
    dos::outportb(static_cast<WORD>(com + 3), 0x80);
    dos::outportb(static_cast<WORD>(com + 3), 0x00);
    SIOEinrichten();
    if (bErsteInitialisierung) {
        SIOInterruptRuecksetzen();
        bErsteInitialisierung = false;
        SIOEinrichten();
    }
    SIOInterruptSetzen();
}

void SIOInterruptSetzen() {
    if (bSIOInterruptGesetzt) return;
    COMInterrupt = static_cast<BYTE>((ucComPort == 2 || ucComPort == 4) ? IRQ[3] : IRQ[4]);
    TimerInterruptSetzen();
    AlteComFunktion = dos::getvect(COMInterrupt);
    dos::setvect(COMInterrupt, iGetCom);
    dos::enable();
    dos::outportb(wPICMaske, ucBIOSMaske);
    // Services what the UART reports now and opens the controller's lines.
    // A byte found waiting is one the instrument sent: it stays in the ring
    // (empty until now, and nothing reads it before the loop), and so does
    // bReadInterrupt, which is set exactly while the ring holds bytes.
    dos::geninterrupt(COMInterrupt);
    wTimeOutZaehler = 0;
    wReadTime = 0;
    bSIOInterruptGesetzt = true;
}

void SIOInterruptRuecksetzen() {
    if (!bSIOInterruptGesetzt) return;
    dos::disable();
    bSIOInterruptGesetzt = false;
    for (WORD i = 1; i <= 7; ++i) dos::outportb(static_cast<WORD>(com + i), 0x00);
    dos::setvect(COMInterrupt, AlteComFunktion);
    dos::enable();
    dos::outportb(wPICMaske, ucBIOSMaske);
    dos::geninterrupt(COMInterrupt);
    (void)incom(static_cast<WORD>(com + 5));
    TimerInterruptRuecksetzen();
}

void TimerInterruptSetzen() {
    if (bTimerInterruptGesetzt) return;
    AlteTimerFunktion = dos::getvect(wTimerVektor);
    dos::setvect(wTimerVektor, iTimer);
    bTimerInterruptGesetzt = true;
}

void TimerInterruptRuecksetzen() {
    if (!bTimerInterruptGesetzt) return;
    dos::disable();
    dos::setvect(wTimerVektor, AlteTimerFunktion);
    bTimerInterruptGesetzt = false;
    dos::enable();
}

void iGetCom() {
    const BYTE ucIIR = incom(static_cast<WORD>(com + 2));
    dos::outportb(static_cast<WORD>(com + 2), 0x00);  // a 16550's FIFOs off
    dos::outportb(wPICBefehl, 0x20);                  // end of interrupt
    dos::outportb(wPICMaske, 0x00);                   // all master lines open
    switch (ucIIR) {
    case 0x04: {
        wReadTime = 0;
        const BYTE ucByte = incom(com);
        const DWORD dwNaechster = (wSchreibIndex + 1) % dwEmpfangsPufferGroesse;
        if (dwNaechster == wLeseIndex) {
            // Full: an unread byte is never overwritten; the new one is
            // counted as lost instead.
            if (dwVerloreneBytes < 0xFFFFFFFFu) ++dwVerloreneBytes;
        } else {
            aucEmpfangsPuffer[wSchreibIndex] = ucByte;
            wSchreibIndex = dwNaechster;
        }
        bReadInterrupt = true;
        break;
    }
    case 0x02: bTransmitInterrupt = true; break;
    case 0x06: {
        const BYTE ucLSR = incom(static_cast<WORD>(com + 5));
        if (bTestAnzeige) {
            const BYTE ucSBUF = incom(com);
            const BYTE ucMSR = incom(static_cast<WORD>(com + 6));
            gprintf(_("Error!! (LSR = 0x%02X, MSR = 0x%02X, SBUF = 0x%02X)!  \n"), ucLSR, ucMSR, ucSBUF);
            RegisterAusgeben();
        }
        break;
    }
    case 0x00: {
        const BYTE ucMSR = incom(static_cast<WORD>(com + 6));
        if (bTestAnzeige) {
            gprintf(_("0-Interrupt, MSR=0x%02X\n"), ucMSR);
            RegisterAusgeben();
        }
        break;
    }
    default: break;
    }
}

void iTimer() {
    bTimerInterrupt = true;
    ++wTimerZaehler;
    if (wReadTime < wReadTimeGrenze) ++wReadTime;
    if (wTimerZaehler % wTickPeriode == 0) {
        wTimerZaehler = 0;
        if (bTestAnzeige) {
            dos::sound(880);
            dos::delay(3);
            dos::nosound();
        }
    }
    dos::call_interrupt_handler(AlteTimerFunktion);
}

int SIORead() {
    if (!bReadInterrupt) return -1;
    // Take and test as one unit, so a byte arriving in between is not left
    // waiting with bReadInterrupt cleared.
    dos::disable();
    const BYTE ucByte = aucEmpfangsPuffer[wLeseIndex];
    wLeseIndex = (wLeseIndex + 1) % dwEmpfangsPufferGroesse;
    if (wLeseIndex == wSchreibIndex) bReadInterrupt = false;
    dos::enable();
    return ucByte;
}

DWORD EmpfangsVerlustAbholen() {
    dos::disable();
    const DWORD dwAnzahl = dwVerloreneBytes;
    dwVerloreneBytes = 0;
    dos::enable();
    return dwAnzahl;
}
