// Keyboard: the BIOS keyboard services, the speaker click, the end keys
// Alt+X and Alt+F4, and the hand-over to the hot-key handler.
#include "taste.h"

#include "grafik.h"
#include "kxmodul/kxmodul.h"
#include "kxmodul/kxtaste.h"
#include "pc/bios_keys.h"
#include "pc/machine.h"

namespace {

// A BIOS key word reduced to the program's key code.
int TastenCode(WORD wBios) {
    const int iScan = wBios >> 8;
    const int iZeichen = wBios & 0xFF;
    if (iScan < 0x3A && iZeichen != 0) return iZeichen;
    return wBios;
}

bool EndeTaste(int iTaste) { return iTaste == pc::bios_key::alt_x || iTaste == pc::bios_key::alt_f4; }

// Alt+X and Alt+F4: the program window goes, which ends the program; before
// the window exists the end comes directly.
[[noreturn]] void Beenden() {
    if (pkxProgrammFenster != nullptr) delete pkxProgrammFenster;
    ProgrammEnde();
}

}  // namespace

void Pieps(int iFrequenz) {
    dos::sound(static_cast<unsigned>(iFrequenz));
    dos::delay(10);
    dos::nosound();
}

int KeyBoard() {
    const WORD wBios = pc::machine().bios_key_read();
    if (wBios == 0) return 0;  // the key input has ended: no key will come
    const int iTaste = TastenCode(wBios);
    Pieps(660);
    if (EndeTaste(iTaste)) Beenden();
    return ProgrammTaste(iTaste);
}

void EndeTasteBehandeln() {
    if (pc::machine().take_key_if([](std::uint16_t w) { return EndeTaste(TastenCode(w)); }) == 0) return;
    Pieps(660);
    Beenden();
}

int GetKey() {
    if (pc::machine().bios_key_check() == 0) return 0;
    return KeyBoard();
}

int getkb() {
    while (pc::machine().bios_key_check() == 0) {
        if (pc::machine().key_input_ended()) return 0;
        pc::machine().halt();
    }
    return KeyBoard();
}
