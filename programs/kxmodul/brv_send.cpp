// Sentence output and transfer control: framing with "*", checksum and
// CR LF into the 256-byte output buffer, one byte per transmit-done event,
// the echo of sent bytes, the end of a transfer and the resending.
#include "brv_send.h"

#include <cstring>

#include "fenster.h"
#include "grafik.h"
#include "kxmodul.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "sio_pc.h"
#include "taste.h"

BYTE aucOutput[256];
BYTE cbOutputZaehler;
BYTE cbOutputZeiger;
bool bBRVWendePunktUpload;
WORD wWendepunktNummer;
bool bBRVDatenFile;

namespace {

void Farbe(unsigned uiFarbe) {
    if (pkxProgrammFenster != nullptr) pkxProgrammFenster->TextFarbe(uiFarbe);
}

// Waits until no byte has arrived for 5 ticks. The machine keeps running
// meanwhile (ticks, received bytes), and Alt+X or Alt+F4 still end the
// program; every other key stays queued, so no hot key can start a second
// sentence while this one is framed. The wait has no limit, as the line
// protocol asks: a sentence never goes out into a stream.
void RuhigeLeitungAbwarten() {
    while (wReadTime < 5) {
        EndeTasteBehandeln();
        pc::machine().halt();
    }
}

}  // namespace

void CreateBRVSatz(const char* szText) {
    // The text is at most 250 characters: with "*", two digits, CR, LF and
    // the NUL it fills the buffer exactly. Longer text is cut there.
    std::size_t uiLaenge = std::strlen(szText);
    if (uiLaenge > 250) uiLaenge = 250;
    std::memcpy(aucOutput, szText, uiLaenge);
    aucOutput[uiLaenge] = '\0';
    if (bP40) return;

    RuhigeLeitungAbwarten();
    SetSIOBit(static_cast<WORD>(com + 4), 1);

    BYTE ucPruefsumme = 0;
    for (std::size_t i = 1; i < uiLaenge; ++i) ucPruefsumme ^= aucOutput[i];
    std::snprintf(reinterpret_cast<char*>(aucOutput) + uiLaenge, sizeof aucOutput - uiLaenge, "*%02X%c%c",
                  ucPruefsumme, 13, 10);

    if (bBRVWendePunktUpload && wWendepunktNummer != 0) gprintf("%5d: ", wWendepunktNummer);

    cbOutputZaehler = static_cast<BYTE>(std::strlen(reinterpret_cast<char*>(aucOutput)));
    cbOutputZeiger = 0;
    StandardOutput();
}

void StandardOutput() {
    if (cbOutputZaehler == 0) return;
    const BYTE ucByte = aucOutput[cbOutputZeiger++];

    Farbe(4);
    if (bP40) {
        if (bTestAnzeige) gprintf("0");
    } else if (bSimulation && bBRVDatenFile) {
        if (ucByte == '$') Farbe(0xFFFE);
        gprintf(" %02X", ucByte);
    } else if (ucByte >= 0x20 && ucByte <= 0x7E) {
        gputchar(static_cast<char>(ucByte));
    }
    Farbe(0xFFFE);

    pc::outportb(com, ucByte);
    --cbOutputZaehler;
    wTimeOutZaehler = wTimeOutZeit;
}

void TransferEnde() {
    aucOutput[0] = 0;
    cbOutputZaehler = 0;
    cbOutputZeiger = 0;
    bBRVWendePunktUpload = false;
    bBRVSpeicherEmpfang = false;
    wTimeOutZaehler = 0;
    ResetSIOBit(static_cast<WORD>(com + 4), 1);
    bSimulation = false;
}

void TransferWiederholung() {
    // A byte-coded record may fill the buffer without a NUL: at most 255.
    cbOutputZaehler = static_cast<BYTE>(strnlen(reinterpret_cast<char*>(aucOutput), 255));
    cbOutputZeiger = 0;
    StandardOutput();
}
