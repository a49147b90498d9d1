// The text of a session file: one event a line, microseconds since the
// start, the kind, and for bytes their hex values with a printable
// rendering. Formatting, parsing and reading a whole file, so the
// recorder, the program's key replay and the emulator's replay share one
// definition. Text fields are escaped: the file is printable ASCII, one
// event a line, whatever a device name holds.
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
//      4000000 gap 3 events not recorded (No space left on device)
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

// gap: events the recorder could not write (a full disk) are missing
// before it.
enum class Kind : std::uint8_t { open, line, modem, key, rx, tx, error, lost, gap, end };

// The latest time an event may have, 100 years: a later one is no
// recording, and sums of such times with clock readings stay in range.
inline constexpr std::int64_t max_time_us = 3'155'760'000'000'000;

// The largest file the readers take (hours of a busy line).
inline constexpr std::size_t max_file_bytes = std::size_t{256} << 20;

struct Event {
    std::int64_t time_us = 0;
    Kind kind = Kind::rx;
    std::vector<std::uint8_t> bytes;  // rx, tx; error: the damaged byte
    std::uint16_t key = 0;            // key
    int code = 0;                     // end
    std::string text;                 // open, line, modem, lost, gap; error: its kind
};

// A text field as the file holds it: printable ASCII as it is, a
// backslash doubled, every other byte (and a blank at either end) as
// \xHH. unescaped() reverses it.
std::string escaped(std::string_view text);
std::string unescaped(std::string_view text);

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

// One line of a session file (with or without its line end): nullopt for a
// header or comment line, and for a line that is no event (then `error`
// says why, else it stays empty).
std::optional<Event> parse_line(std::string_view line, std::string& error);

struct Session {
    std::vector<std::string> header;  // the "# ..." lines without "# ", as written
    std::vector<Event> events;
    std::vector<std::size_t> line_numbers;  // of each event, from 1
    // A last line without its line end (the recording stopped inside it:
    // a crash, a full disk, a copy cut short) is left out: its number, or 0.
    std::size_t cut_line = 0;
};

// The whole file's text; false with the line number and reason in error.
bool parse(std::string_view text, Session& session, std::string& error);

// The header value of "# <name> <value>", unescaped, or empty.
std::string header_value(const Session& session, std::string_view name);

// A whole session file: a regular file only (a FIFO or device is neither
// waited on nor read) of at most max_file_bytes; false with the reason.
bool read_file(const std::string& path, std::string& text, std::string& error);

// The time from `earlier` to `later` divided by the speed (above 0), in
// whole microseconds: 0 unless later is later, at most max_time_us.
std::int64_t scaled_gap(std::int64_t later, std::int64_t earlier, double speed);

}  // namespace pc::host::session
