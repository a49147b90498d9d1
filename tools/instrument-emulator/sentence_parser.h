// Frames the bytes the program sends to the instrument into units, one byte at
// a time and without any I/O, so tests can feed byte arrays.
//
// A unit starts with "$". Two kinds reach the instrument:
//  - text sentences, "$" name "," ... ["*" two hex digits] [CR] LF, with the
//    checksum being the XOR of every byte between "$" and "*";
//  - byte-coded records, "$", a type byte G, R or w, a length byte counting the
//    whole unit from the "$", then binary data (which may hold "$" and LF).
// A unit whose type byte is G, R or w is a record unless its third byte is an
// upper-case letter ("$GPRMC" is text, "$R0" + 45 zero bytes is a record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kxemu {

enum class UnitKind { text, record };

enum class ChecksumState { absent, good, bad };

struct Unit {
    UnitKind kind = UnitKind::text;
    // The address field of a text sentence ("KXWPU", "GPRMC"), or the type
    // letter of a record ("R", "G", "w").
    std::string name;
    // The whole unit as received, "$" and line end included.
    std::string bytes;
    // Always absent for records.
    ChecksumState checksum = ChecksumState::absent;

    friend bool operator==(const Unit&, const Unit&) = default;
};

enum class ParseError {
    interrupted,  // a "$" arrived inside an unfinished text sentence; it starts the next unit
    too_long,     // the unit passed max_unit_bytes; bytes are dropped up to the next "$"
    bad_length,   // a record's length byte is below 3
    bad_type,     // the byte after "$" cannot start a unit
};

struct Dropped {
    ParseError error = ParseError::too_long;
    std::size_t bytes = 0;  // how many bytes of the broken unit were dropped

    friend bool operator==(const Dropped&, const Dropped&) = default;
};

// What one byte completed: nothing, a unit, or a broken unit.
using ParseEvent = std::variant<std::monostate, Unit, Dropped>;

class SentenceParser {
public:
    // The program's output buffer holds 256 bytes; nothing it sends is longer.
    static constexpr std::size_t max_unit_bytes = 256;

    enum class State {
        idle,        // waiting for "$"
        type_byte,   // "$" seen
        third_byte,  // "$" and G, R or w seen: text or record decided next
        text,        // inside a text sentence, up to its line feed
        record,      // inside a record, up to its length
    };

    ParseEvent feed(std::uint8_t byte);
    void reset();

private:
    ParseEvent finish_text();
    Dropped drop(ParseError error);

    State state_ = State::idle;
    std::string unit_;
    std::size_t record_length_ = 0;
};

std::string_view error_name(ParseError error);
std::string_view checksum_name(ChecksumState state);

// The XOR of every byte of `text` after the first, as the program frames it.
std::uint8_t sentence_checksum(std::string_view text);

}  // namespace kxemu
