// The hot-key handler. Every key the program reads passes through here;
// the keys of each function are wired where that function is built.
#include "kxtaste.h"

#include "brv_empf.h"
#include "brv_send.h"
#include "fenster.h"
#include "kxmodul.h"
#include "p40druck.h"
#include "pc/bios_keys.h"
#include "pc/hardware_calls.h"
#include "sio_pc.h"
#include "strecken_pruefung.h"

namespace {

// Letter keys of flight-data mode, either case.
void DatenTaste(int iTaste) {
    switch (iTaste >= 'a' && iTaste <= 'z' ? iTaste - ('a' - 'A') : iTaste) {
    case 'I':
        bEinzelWP = false;
        bInfo = true;
        break;
    case 'M': RT350SDL(0xC300, 0xC600); break;
    case 'Q':  // simulation: stop it when it runs, else start it
        if (bSimulation) {
            bSimulationsEnde0 = true;
        } else {
            SimulatorAktivierung(1);
        }
        break;
    case 'R':
        bEinzelWP = false;
        bReplace = true;
        break;
    case 'S': RT350Strecke(); break;
    case 'U':
        bEinzelWP = false;
        bUpdate = true;
        break;
    case 'W': TransferWiederholung(); break;
    default: break;
    }
}

}  // namespace

int ProgrammTaste(int iTaste) {
    // The answer to the question of a task with missing points is that
    // key's only effect.
    if (StreckenFrageOffen()) {
        StreckenFrageBeantworten(iTaste);
        return iTaste;
    }
    // "+" moves a replayed flight-data file one record on.
    if (iTaste == '+' && bSimulation && bBRVDatenFile) dwDateiZeigerPosition += 48;
    if (iTaste >= 0x20 && iTaste <= 0x7E && bBRVDaten) DatenTaste(iTaste);
    switch (iTaste) {
    case 13:  // Enter: decoded records hidden or shown
        bAnzeigeStatus = !bAnzeigeStatus;
        break;
    case 27:  // Esc: abort a running waypoint upload, also between its sentences, or the dump of M
        if (bBRVWendePunktUpload || bUploadLaeuft || bSpeicherAuszug) {
            wWendepunktNummer = 0;
            TransferEnde();
            gprintf(_("\nTransfer-Abbruch!\n"));
        }
        break;
    case pc::bios_key::alt_a:  // raw echo of received bytes
        bDarstellung = !bDarstellung;
        gprintf(bDarstellung ? _("Darstellung aktiv\n") : _("Darstellung deaktiviert\n"));
        break;
    case pc::bios_key::alt_q:  // flight simulation on or off
        SimulatorAktivierung(1);
        break;
    case pc::bios_key::alt_t:  // a transmit-done event, to push a stuck sentence
        bTransmitInterrupt = true;
        break;
    case pc::bios_key::alt_s:  // stored flight data page by page
        BRVDatenDarstellung();
        break;
    case pc::bios_key::alt_f6:  // stored flight data to an IGC file
        IGCUmwandlung();
        break;
    case pc::bios_key::alt_d:  // decoded records shown
        bDatenEmpfangAnzeige = !bDatenEmpfangAnzeige;
        break;
    case pc::bios_key::f4:  // pause the upload
        bUnterbrechung = true;
        bBRVWendePunktUpload = true;
        break;
    case pc::bios_key::f5:  // continue the upload
        bEinzelWP = false;
        RT350Fortsetzung();
        break;
    case pc::bios_key::f8:  // send one waypoint
        bEinzelWP = true;
        NeuerWendePunkt();
        break;
    case pc::bios_key::alt_f8:  // upload one waypoint at a time
        bEinzelWP = true;
        bReplace = true;
        break;
    case pc::bios_key::alt_p:  // print capture on or off
        if (bP40) {
            P40DruckEnde();
        } else {
            P40DruckStart();
        }
        break;
    case pc::bios_key::alt_r:  // invert RTS
        pc::outportb(static_cast<WORD>(com + 4), static_cast<BYTE>(pc::inportb(static_cast<WORD>(com + 4)) ^ 0x02));
        break;
    case pc::bios_key::alt_i:  // UART status, and one run of the handler on IRQ 3's vector
        gprintf(_("Status: IER=0x%02X, MCR=0x%02X\n"), pc::inportb(static_cast<WORD>(com + 1)),
                pc::inportb(static_cast<WORD>(com + 4)));
        pc::geninterrupt(IRQ[3]);
        break;
    case pc::bios_key::alt_h:  // DTR, RTS and OUT2 on
        pc::outportb(static_cast<WORD>(com + 4), 0x0B);
        break;
    case pc::bios_key::alt_l:  // DTR and RTS off, OUT2 on
        pc::outportb(static_cast<WORD>(com + 4), 0x08);
        break;
    case pc::bios_key::f2:  // printer on-line or off-line
        bP40An = !bP40An;
        break;
    default: break;
    }
    return iTaste;
}
