// Wires the host into a machine: the wait on host devices (epoll, or
// handles on Windows), the plain DOS screen on standard output, DOS names
// on the host's files.
// The program's entry (and a test or fuzz target that needs them) calls it
// once after making the machine.
#pragma once

#include "pc/machine.h"

namespace pc::host {

void connect_host(Machine& machine);

}  // namespace pc::host
