// Keys from standard input: a terminal is put in raw mode (no echo, no line
// editing, no signals from Ctrl+C, no Ctrl+S flow control) and restored at
// the end; its bytes go through the key decoder into the BIOS keyboard
// buffer, with the Esc gap timed on the machine clock from the bytes'
// arrival. Input that is not a terminal is decoded the same way; when it
// ends, no more keys come and waits for a key stop blocking.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <span>

#include "pc/host/key_decoder.h"
#include "pc/machine.h"

namespace pc::host {

// The Esc gap the ncurses convention asks for: ESCDELAY in milliseconds
// (1 to 10,000), else the decoder's default.
long esc_gap_from_environment();

class TerminalInput final : public HostSource {
public:
    // esc_gap_us: how long an Esc waits for the key after it (ESCDELAY).
    explicit TerminalInput(Machine& machine, int fd = 0, long esc_gap_us = KeyDecoder::esc_gap_us);
    ~TerminalInput() override;
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    WaitHandle wait_handle() const override;
    void on_ready(HostEvents ready) override;

    bool is_terminal() const { return terminal_; }
    // Raw mode again (after the process was stopped and continued).
    void enter_raw();
    void restore();
    // Told each key word the keyboard buffer took (session recording).
    void set_key_observer(std::function<void(std::uint16_t)> observer) { key_observer_ = std::move(observer); }

private:
    void deliver(std::span<const std::uint16_t> keys);
    void settle();

    Machine& machine_;
    int fd_;
    bool open_ = true;
    bool terminal_ = false;
    bool raw_ = false;
    termios original_{};
    KeyDecoder decoder_;
    long esc_gap_us_;
    Machine::EventId deadline_ = 0;
    std::function<void(std::uint16_t)> key_observer_;
};

}  // namespace pc::host
