// The hot-key handler. Every key the program reads passes through here;
// the keys of each function are wired where that function is built.
#include "kxtaste.h"

int ProgrammTaste(int iTaste) {
    return iTaste;
}
