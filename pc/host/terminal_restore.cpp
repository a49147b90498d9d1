// Terminal restore for abnormal ends (signals, crashes).
#include "pc/host/terminal_restore.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace pc::host {

namespace {

// Each flag tells the handler whether the plain data beside it may be used; volatile sig_atomic_t
// keeps its reads and writes whole across a signal.
volatile std::sig_atomic_t settings_saved = 0;
int settings_fd = -1;
termios settings{};
char screen_reset[256];
volatile std::sig_atomic_t screen_reset_length = 0;
volatile std::sig_atomic_t serial_saved = 0;
int serial_fd = -1;
termios serial_settings{};
bool serial_exclusive = false;

}  // namespace

void remember_terminal_settings(int fd, const termios& original) {
    // Cleared first and set last, so a signal between the assignments skips the settings instead
    // of applying a half-copied termios.
    settings_saved = 0;
    settings_fd = fd;
    settings = original;
    settings_saved = 1;
}

void forget_terminal_settings() { settings_saved = 0; }

void set_screen_reset(std::string_view bytes) {
    screen_reset_length = 0;
    // Bytes past 256 are cut from the end, so the sequences that matter most belong first.
    const std::size_t n = bytes.size() < sizeof screen_reset ? bytes.size() : sizeof screen_reset;
    if (n > 0) std::memcpy(screen_reset, bytes.data(), n);  // data() of an empty view may be null
    screen_reset_length = static_cast<std::sig_atomic_t>(n);
}

void remember_serial_device(int fd, const termios& original, bool exclusive) {
    serial_saved = 0;
    serial_fd = fd;
    serial_settings = original;
    serial_exclusive = exclusive;
    serial_saved = 1;
}

void forget_serial_device(int fd) {
    // Closing some other descriptor leaves the remembered device alone.
    if (serial_fd == fd) serial_saved = 0;
}

void emergency_terminal_restore() {
    const auto n = static_cast<std::size_t>(screen_reset_length);
    if (n > 0) {
        // Plain write(2), because stdio is not async-signal-safe.
        const ssize_t written = ::write(STDOUT_FILENO, screen_reset, n);
        (void)written;
    }
    // The flags stay set, so a second call restores again.
    if (settings_saved != 0) ::tcsetattr(settings_fd, TCSANOW, &settings);
    if (serial_saved != 0) {
        ::tcsetattr(serial_fd, TCSANOW, &serial_settings);
        if (serial_exclusive) ::ioctl(serial_fd, TIOCNXCL);
    }
}

}  // namespace pc::host
