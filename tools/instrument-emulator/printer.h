// Printer mode: the instrument prints on a printer attached to its serial
// line. It sends its print-out only while the printer answers: the program,
// standing in for the printer, sends a stream of zero bytes while it is
// on-line. Every zero byte received keeps the printer "ready" for a short
// hold time; when the stream stops the instrument pauses in the middle of
// its page and goes on when zero bytes arrive again, as it would wait for a
// printer that went off-line or out of paper.
#pragma once

#include "pacer.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kxemu {

// The built-in print-out: text lines ending in CR LF, printer escape
// sequences, a line of more than 254 bytes, an empty line, a code page 437
// byte, and the last line ending in CR LF.
std::string printer_page();

class PrinterGate {
public:
    enum class State {
        waiting,   // nothing received yet: the printer has not answered
        printing,  // a byte arrived within the hold time
        paused,    // the stream stopped; waiting for it to start again
    };

    // The program's stream brings a byte every 2.1 ms at 4800 baud; the hold
    // bridges the scheduling gaps of a loaded machine and of the
    // pseudo-terminal, and stays short enough that a stopped stream halts the
    // page within about a hundred bytes.
    static constexpr Clock::duration default_hold = std::chrono::milliseconds(250);

    explicit PrinterGate(Clock::duration hold = default_hold) : hold_(hold) {}

    // A zero byte came from the printer's side at `at`.
    void received(Clock::time_point at) { last_received_ = at; }
    State state(Clock::time_point now) const;
    bool ready(Clock::time_point now) const { return state(now) == State::printing; }

private:
    Clock::duration hold_;
    std::optional<Clock::time_point> last_received_;
};

std::string_view state_name(PrinterGate::State state);

}  // namespace kxemu
