// Keyboard: key reading with the speaker click, the end keys and the
// hot-key handler.
#pragma once

#include "datentyp.h"

void Pieps(int iFrequenz);
int KeyBoard();
int GetKey();
int getkb();
// Ends the program when Alt+X or Alt+F4 waits in the keyboard buffer,
// leaving every other key queued. For waits that must not run hot keys.
void EndeTasteBehandeln();
