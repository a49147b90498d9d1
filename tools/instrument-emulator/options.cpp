// Parsing of the emulator's command line (see options.h).
#include "options.h"

#include "control.h"

#include <cstdlib>

namespace kxemu {

namespace {

// Takes decimal digits only, so a sign, a space or an empty text fails. At most nine characters
// keep the sum at or below 999,999,999, which fits a 32-bit unsigned without wrapping; leading
// zeros count toward the nine. The result is stored only on success: "4800" runs through 4, 48,
// 480, 4800, while "48x" leaves value as it was.
bool parse_unsigned(std::string_view text, unsigned limit, unsigned& value) {
    if (text.empty() || text.size() > 9) return false;
    unsigned result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    if (result > limit) return false;
    value = result;
    return true;
}

}  // namespace

// The view covers one whole string literal, so its data() ends in a null byte. main passes that
// pointer to fputs, which needs the terminator.
std::string_view usage_text() {
    return "usage: kxemu [--log FILE] [--sent FILE] [--control FIFO] [--send FILE | --pattern N]\n"
           "             [--delay MS] [--repeat N] [--gap MS] [--baud N] [--printer]\n"
           "Plays the instrument on a pseudo-terminal. The first line on standard output is\n"
           "\"device: <slave device>\"; connect the program with KXMODUL_COM1=<slave device>.\n"
           "  --log FILE      log every received byte (ms since start, hex) and every unit\n"
           "  --sent FILE     write every byte sent to the program into FILE, as sent, in order\n"
           "  --control FIFO  read commands from FIFO (created if missing), not standard input\n"
           "  --send FILE     send the bytes of FILE at start\n"
           "  --pattern N     send N bytes 00 01 .. FF 00 .. at start\n"
           "  --delay MS      wait MS milliseconds before the start job\n"
           "  --repeat N      send the start job N times (0: until stopped), default 1\n"
           "  --gap MS        pause between repetitions, default 0\n"
           "  --baud N        pacing, 10 bits per byte, default 4800\n"
           "  --printer       print mode: send the built-in page (or the --send file) only\n"
           "                  while the program's stream of zero bytes keeps coming; each\n"
           "                  round of --repeat waits for the stream to start again\n"
           "  --show-page     write the built-in page to standard output and end\n"
           "  --wp-capacity N waypoint memory holds N waypoints, then $KXWPE,1 (0: no limit)\n"
           "  --wp-error-every N  refuse every N-th $KXWPU, with $KXWPE,2 (0: never, else 2 or more)\n"
           "  --task-held-only  take a task only up to its first point the waypoint memory\n"
           "                  lacks (by name); $KXWPS, then counts the points taken\n"
           "  --stored N      records in the flight memory that $KXSDL, dumps, default 16\n"
           "  --replay FILE   play the instrument's side of a session file (kxmodul --record)\n"
           "                  against the program, then say whether the program sent what the\n"
           "                  recorded program sent; exit 0 equal, 1 different\n"
           "  --speed N       the replay N times faster (0.01 to 1000), default 1\n"
           "Commands, one per line: send FILE, pattern N, flight N, stop, mark TEXT, quit.\n";
}

// Goes through the arguments once from left to right and stops at the first error. Earlier options
// are already stored by then, so options is complete only when true comes back. A repeated option
// overwrites the earlier one: "--baud 300 --baud 9600" leaves 9600.
bool parse_options(std::span<const std::string_view> args, Options& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::string_view value;
        bool has_value = false;
        // Splits at the first equals sign, so "--log=a=b" gives the name --log and the value
        // "a=b".
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            has_value = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        // A switch takes no value: "--printer=1" skips this branch, is not among the known names
        // below, and ends as an unknown option.
        if (name == "--printer" && !has_value) {
            options.printer = true;
            continue;
        }
        if (name == "--task-held-only" && !has_value) {
            options.instrument.task_held_only = true;
            continue;
        }
        if (name == "--show-page" && !has_value) {
            options.show_page = true;
            continue;
        }
        // The options that take a value. Each needs a branch in the chain below as well; a name
        // listed only here would be accepted and its value dropped, since ok starts as true.
        const bool known = name == "--log" || name == "--sent" || name == "--control" || name == "--send" ||
                           name == "--pattern" || name == "--delay" || name == "--repeat" || name == "--gap" ||
                           name == "--baud" || name == "--wp-capacity" || name == "--wp-error-every" ||
                           name == "--stored" || name == "--replay" || name == "--speed";
        if (!known) {
            error = "unknown option: " + std::string(name);
            return false;
        }
        // Without an equals sign the next argument is the value, whatever it looks like, and ++i
        // keeps the loop from reading it as an option: "--log --sent" logs to a file named
        // "--sent". "--log=" counts as having a value, an empty one, and fails further down.
        if (!has_value) {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = args[++i];
        }
        bool ok = true;
        if (name == "--log") {
            options.log_path = value;
            ok = !value.empty();
        } else if (name == "--sent") {
            options.sent_path = value;
            ok = !value.empty();
        } else if (name == "--control") {
            options.control_path = value;
            ok = !value.empty();
        } else if (name == "--send") {
            options.send_path = value;
            ok = !value.empty();
        } else if (name == "--pattern") {
            ok = parse_size(value, options.pattern);
        } else if (name == "--delay") {
            ok = parse_unsigned(value, 86'400'000, options.delay_ms);
        } else if (name == "--repeat") {
            ok = parse_unsigned(value, 1'000'000'000, options.repeat);
        } else if (name == "--gap") {
            ok = parse_unsigned(value, 86'400'000, options.gap_ms);
        } else if (name == "--baud") {
            ok = parse_unsigned(value, 4'000'000, options.baud) && options.baud >= 50;
        } else if (name == "--wp-capacity") {
            unsigned capacity = 0;
            ok = parse_unsigned(value, 1'000'000, capacity);
            options.instrument.waypoint_capacity = capacity;
        } else if (name == "--wp-error-every") {
            // 1 is turned down because it would refuse every waypoint; 0 stays allowed and means
            // none.
            ok =
                parse_unsigned(value, 1'000'000, options.instrument.error_every) && options.instrument.error_every != 1;
        } else if (name == "--replay") {
            options.replay_path = value;
            ok = !value.empty();
        } else if (name == "--speed") {
            // strtod reads up to a null byte, which a string_view does not promise, so the value
            // is copied first.
            const std::string text(value);
            char* end = nullptr;
            options.speed = std::strtod(text.c_str(), &end);
            // The end pointer must reach the terminator: "2x" stops at the x and fails. An empty
            // text would pass that test, so it is checked separately. The range comparisons also
            // turn away "nan" and "inf".
            ok = !text.empty() && *end == '\0' && options.speed >= 0.01 && options.speed <= 1000;
        } else if (name == "--stored") {
            unsigned records = 0;
            ok = parse_unsigned(value, 10'000, records);
            options.instrument.stored_records = records;
        }
        if (!ok) {
            error = "bad value for " + std::string(name) + ": " + std::string(value);
            return false;
        }
    }
    // Combinations are checked after the loop, so the order of the arguments makes no difference.
    // A pattern of 0 counts as not given.
    if (!options.send_path.empty() && options.pattern != 0) {
        error = "--send and --pattern exclude each other";
        return false;
    }
    if (!options.replay_path.empty() &&
        (!options.send_path.empty() || options.pattern != 0 || options.printer || !options.control_path.empty() ||
         !options.log_path.empty() || !options.sent_path.empty())) {
        error = "--replay plays the session alone (only --speed goes with it)";
        return false;
    }
    // The default is exactly 1.0, so "--speed 1" without --replay passes as well.
    if (options.speed != 1.0 && options.replay_path.empty()) {
        error = "--speed goes with --replay";
        return false;
    }
    return true;
}

}  // namespace kxemu
