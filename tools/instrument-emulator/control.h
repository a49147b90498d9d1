// The emulator's control commands, one per line on its standard input or on a
// FIFO (--control), read while it runs:
//   send FILE     queue the bytes of FILE
//   pattern N     queue N bytes of the counting pattern
//   flight N      queue the first N records of the generated flight
//   stop          drop everything queued, including the job being sent
//   mark TEXT     write "mark TEXT" into the log (a test's phase marker)
//   quit          end the emulator
// Empty lines and lines starting with "#" are ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxemu {

enum class CommandKind { send, pattern, flight, stop, mark, quit, invalid };

struct Command {
    CommandKind kind = CommandKind::invalid;
    std::string argument;   // file name, mark text, or for invalid the reason
    std::size_t count = 0;  // pattern size

    friend bool operator==(const Command&, const Command&) = default;
};

// Largest file or pattern accepted, so a typing slip cannot exhaust memory.
constexpr std::size_t max_job_bytes = 16 * 1024 * 1024;

// Most records one "flight" command queues (about three hours of flight).
constexpr std::size_t max_flight_records = 10'000;

// Parses a size in 1 .. max_job_bytes, decimal digits only.
bool parse_size(std::string_view text, std::size_t& size);

class ControlReader {
public:
    static constexpr std::size_t max_line = 4096;

    // Feeds bytes as they arrive; returns the commands of the lines they completed.
    std::vector<Command> feed(std::string_view chunk);

private:
    std::string line_;
    bool overlong_ = false;
};

// One line without its line end; nothing for an empty or comment line.
std::optional<Command> parse_command(std::string_view line);

}  // namespace kxemu
