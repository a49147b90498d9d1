// What it takes to give the terminals back from anywhere, also from a
// signal handler: the original settings of the keyboard terminal, the bytes
// that leave the full-screen display (normal screen, cursor visible,
// colours off), and the serial device's settings and exclusive-use flag.
// Kept in static storage because a signal handler can reach nothing else.
#pragma once

#include <termios.h>

#include <string_view>

namespace pc::host {

void remember_terminal_settings(int fd, const termios& original);
void forget_terminal_settings();
// Bytes written to standard output by an abnormal end while the display is
// open; empty when none is.
void set_screen_reset(std::string_view bytes);
// The serial device the program holds: its original settings and whether
// the program set its exclusive-use flag. Forgotten when the device is
// closed (fd names it).
void remember_serial_device(int fd, const termios& original, bool exclusive);
void forget_serial_device(int fd);
// Async-signal-safe: screen reset bytes, then the original settings of the
// keyboard terminal and of the serial device.
void emergency_terminal_restore();

}  // namespace pc::host
