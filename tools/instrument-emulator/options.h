// The emulator's command line.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "instrument.h"

namespace kxemu {

struct Options {
    std::string log_path;      // --log FILE: every received byte with its time
    std::string control_path;  // --control FIFO: commands from there instead of standard input
    std::string send_path;     // --send FILE: sent at start
    std::string sent_path;     // --sent FILE: every byte sent, as sent
    std::size_t pattern = 0;   // --pattern N: N counting bytes sent at start
    unsigned delay_ms = 0;     // --delay MS: wait before the start job
    unsigned repeat = 1;       // --repeat N: rounds of the start job, 0 until stopped
    unsigned gap_ms = 0;       // --gap MS: pause between rounds
    unsigned baud = 4800;      // --baud N: pacing of everything sent
    bool printer = false;      // --printer: print a page, sent only while the printer's stream runs
    bool show_page = false;    // --show-page: write the built-in page to standard output and end
    bool help = false;
    std::string replay_path;  // --replay FILE: play the instrument's side of a session file
    double speed = 1.0;       // --speed N: the replay N times faster
    // --wp-capacity N, --wp-error-every N, --stored N: the instrument's memory.
    InstrumentSettings instrument;
};

// Parses the arguments after the program name. On failure returns false and
// says why in `error`.
bool parse_options(std::span<const std::string_view> args, Options& options, std::string& error);

std::string_view usage_text();

}  // namespace kxemu
