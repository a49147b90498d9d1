// The text of a session file: one event a line, microseconds since the
// start, the kind, and for bytes their hex values with a printable
// rendering. Formatting and parsing only, no I/O, so the recorder, the
// program's key replay and the emulator's replay share one definition.
//
//   # kxmodul session 1
//   # version 0.1.0
//   # command kxmodul BRV BRVDaten
//   # device /dev/ttyUSB0
//   # start 2024-07-12 10:22:33 +0200
//        12031 open COM1 /dev/ttyUSB0
//        12045 line 4800 8N1
//        12050 modem dtr=1 rts=1
//       301200 key 2000 Alt+D
//      1002448 rx 24 47 |$G|
//      1004601 tx 24 4B |$K|
//      1100000 error parity 41 |A|
//      1200000 lost COM1 /dev/ttyUSB0
//      5004000 end 0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc::host::session {

inline constexpr std::string_view magic = "# kxmodul session 1";

enum class Kind : std::uint8_t { open, line, modem, key, rx, tx, error, lost, end };

struct Event {
    std::int64_t time_us = 0;
    Kind kind = Kind::rx;
    std::vector<std::uint8_t> bytes;  // rx, tx; error: the damaged byte
    std::uint16_t key = 0;            // key
    int code = 0;                     // end
    std::string text;                 // open, line, modem, lost; error: its kind
};

std::string_view kind_name(Kind kind);

// One event line, with its line end.
std::string format_bytes(std::int64_t time_us, Kind kind, std::span<const std::uint8_t> bytes);
std::string format_key(std::int64_t time_us, std::uint16_t key_word);
std::string format_text(std::int64_t time_us, Kind kind, std::string_view text);
std::string format_error(std::int64_t time_us, std::string_view what, std::uint8_t byte);
std::string format_end(std::int64_t time_us, int code);

// A readable name of a BIOS key word ("Alt+D", "R", "F5"), for the reader
// of the file only; replay uses the hex word.
std::string key_name(std::uint16_t key_word);

// One line of a session file: nullopt for a header or comment line, and
// for a line that is no event (then `error` says why, else it stays empty).
std::optional<Event> parse_line(std::string_view line, std::string& error);

struct Session {
    std::vector<std::string> header;  // the "# ..." lines without "# "
    std::vector<Event> events;
    std::vector<std::size_t> line_numbers;  // of each event, from 1
};

// The whole file's text; false with the line number and reason in error.
bool parse(std::string_view text, Session& session, std::string& error);

// The header value of "# <name> <value>", or empty.
std::string header_value(const Session& session, std::string_view name);

}  // namespace pc::host::session
