// The serial line on the host: COMn is a termios device (a serial port, a
// USB adapter or a pseudo-terminal) named by KXMODUL_COMn, by default
// /dev/ttyS<n-1>. Opened non-blocking and exclusively, raw (line errors
// marked in the stream), with the line settings and DTR/RTS the UART is
// programmed with. Input is read only as far as the UART model takes it
// soon; output the device refuses waits for it to become writable and
// holds the UART's transmitter meanwhile. A device that cannot be opened,
// or that disappears, is reported in one line through Machine::report and
// leaves a dead line; the program runs on.
#pragma once

#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/serial_link.h"

namespace pc::host {

// The host device named on the command line (-p): it stands for the COM
// port the profile chooses, whatever KXMODUL_COMn says.
void set_serial_device_override(std::string path);

// Host device for COMn (1..4): the command line's device, else
// KXMODUL_COMn, else /dev/ttyS<n-1>.
std::string serial_device_path(int com_number);

// Opens the host device for COMn; null (after the report) when it cannot.
std::unique_ptr<SerialLink> open_serial_link(Machine& machine, int com_number);

// The opener to give Hardware::set_serial_opener on the real machine.
SerialOpener host_serial_opener(Machine& machine);

}  // namespace pc::host
