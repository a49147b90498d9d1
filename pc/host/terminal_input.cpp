// Standard input as the keyboard.
#include "pc/host/terminal_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pc/host/terminal_restore.h"

namespace pc::host {

long esc_gap_from_environment() {
    constexpr long longest_ms = 10'000;
    const char* setting = std::getenv("ESCDELAY");
    if (setting == nullptr || *setting == '\0') return KeyDecoder::esc_gap_us;
    char* end = nullptr;
    const long ms = std::strtol(setting, &end, 10);
    if (*end != '\0' || ms < 1 || ms > longest_ms) return KeyDecoder::esc_gap_us;
    return ms * 1000;
}

TerminalInput::TerminalInput(Machine& machine, int fd, long esc_gap_us)
    : machine_(machine), fd_(fd), esc_gap_us_(esc_gap_us) {
    terminal_ = ::isatty(fd_) != 0 && ::tcgetattr(fd_, &original_) == 0;
    if (terminal_) {
        remember_terminal_settings(fd_, original_);
        enter_raw();
        machine_.add_exit_hook([this] { restore(); });
    }
    machine_.add_host_source(this);
}

TerminalInput::~TerminalInput() {
    if (deadline_ != 0) machine_.cancel(deadline_);
    machine_.remove_host_source(this);
    restore();
}

void TerminalInput::enter_raw() {
    if (!terminal_) return;
    termios raw = original_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Output processing stays on, so plain text lines keep their line ends.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void TerminalInput::restore() {
    if (!raw_) return;
    ::tcsetattr(fd_, TCSANOW, &original_);
    raw_ = false;
    forget_terminal_settings();
}

WaitHandle TerminalInput::wait_handle() const { return open_ ? fd_ : no_wait_handle; }

void TerminalInput::deliver(std::span<const std::uint16_t> keys) {
    // A full buffer drops the key, as the BIOS did.
    for (const auto key : keys) {
        if (machine_.push_key(key) && key_observer_) key_observer_(key);
    }
}

void TerminalInput::settle() {
    deadline_ = 0;
    const KeyDecoder::Keys keys = decoder_.timeout();
    deliver({keys.begin(), keys.end()});
}

void TerminalInput::on_ready(HostEvents /*ready*/) {
    unsigned char buf[256];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // End of input (or a terminal that hung up): what is pending is
        // typed alone, and no further key will come.
        if (deadline_ != 0) machine_.cancel(deadline_);
        settle();
        open_ = false;
        machine_.set_key_input_ended(true);
        return;
    }
    const Micros arrival_us = machine_.now_us();
    deliver(decoder_.feed_chunk({buf, static_cast<std::size_t>(n)}));
    if (deadline_ != 0) {
        machine_.cancel(deadline_);
        deadline_ = 0;
    }
    // The gap runs from the arrival of the last bytes, so a sequence that
    // comes in pieces is still whole when its end arrives in time.
    if (decoder_.pending()) {
        deadline_ = machine_.schedule_at(arrival_us + esc_gap_us_, [this] { settle(); });
    }
}

}  // namespace pc::host
