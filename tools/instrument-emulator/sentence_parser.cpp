// The byte-at-a-time framing of units from the program (see sentence_parser.h).
#include "sentence_parser.h"

#include <optional>

namespace kxemu {

namespace {

// Frames a byte stream into text sentences and binary records with a small state machine. Each
// call of feed() takes one byte and returns nothing, a finished unit or a report of a dropped one.
// Text ends at its line feed and gets a name and a checksum state; a record ends when the length
// in its third byte is reached. Finishing or dropping a unit clears the shared buffer and returns
// to waiting for "$".
bool is_upper(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z'; }

bool is_record_type(std::uint8_t byte) { return byte == 'G' || byte == 'R' || byte == 'w'; }

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// The checksum field is "*hh" right before the line end; a "*" elsewhere is text.
ChecksumState check_text(std::string_view sentence) {
    // The sentence must end in its line feed, as finish_text ensures; removing a suffix from an
    // empty view is undefined.
    std::string_view body = sentence;
    body.remove_suffix(1);  // the line feed
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    // Four is the shortest possible: "$" and "*hh".
    if (body.size() < 4 || body[body.size() - 3] != '*') return ChecksumState::absent;
    const auto high = hex_value(body[body.size() - 2]);
    const auto low = hex_value(body[body.size() - 1]);
    // "*G1" is therefore ordinary text without a checksum, not a bad one.
    if (!high || !low) return ChecksumState::absent;
    const std::uint8_t given = static_cast<std::uint8_t>(*high << 4 | *low);
    const std::string_view covered = body.substr(0, body.size() - 3);
    return sentence_checksum(covered) == given ? ChecksumState::good : ChecksumState::bad;
}

std::string text_name(std::string_view sentence) {
    const std::string_view rest = sentence.substr(1);
    // "$KXWPU,1" gives "KXWPU"; a comma right after "$" gives an empty name.
    const std::size_t end = rest.find_first_of(",*\r\n");
    return std::string(rest.substr(0, end));
}

}  // namespace

std::uint8_t sentence_checksum(std::string_view text) {
    std::uint8_t sum = 0;
    // Starts at 1 to skip the "$": "$AB" gives 0x41 ^ 0x42 = 0x03.
    for (std::size_t i = 1; i < text.size(); ++i) sum ^= static_cast<std::uint8_t>(text[i]);
    return sum;
}

void SentenceParser::reset() {
    state_ = State::idle;
    unit_.clear();
    record_length_ = 0;
}

Dropped SentenceParser::drop(ParseError error) {
    // The size must be read before reset() empties the buffer. A caller that wants the offending
    // byte counted appends it first.
    const Dropped dropped{error, unit_.size()};
    reset();
    return dropped;
}

ParseEvent SentenceParser::finish_text() {
    Unit unit;
    unit.kind = UnitKind::text;
    // Name and checksum are read from unit_ before its contents are moved out.
    unit.name = text_name(unit_);
    unit.checksum = check_text(unit_);
    unit.bytes = std::move(unit_);
    reset();
    return unit;
}

ParseEvent SentenceParser::feed(std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    switch (state_) {
    case State::idle:
        if (c == '$') {
            unit_.assign(1, c);
            state_ = State::type_byte;
        }
        return std::monostate{};

    case State::type_byte:
        if (c == '$') return std::monostate{};  // a doubled "$" counts once
        if (byte < 0x21 || byte > 0x7E) {
            unit_.push_back(c);
            return drop(ParseError::bad_type);
        }
        unit_.push_back(c);
        state_ = is_record_type(byte) ? State::third_byte : State::text;
        return std::monostate{};

    case State::third_byte:
        unit_.push_back(c);
        // Decided before the byte is taken as a length: the "P" in "$GP" makes it text.
        if (is_upper(byte)) {
            state_ = State::text;
            return std::monostate{};
        }
        // Three bytes are already held, so a smaller length can't be right; exactly 3 completes
        // the record at once.
        if (byte < 3) return drop(ParseError::bad_length);
        record_length_ = byte;
        state_ = State::record;
        if (unit_.size() < record_length_) return std::monostate{};
        break;

    case State::text:
        if (c == '$') {
            // The new "$" isn't counted: "$AB$" reports 3 bytes. drop() leaves the parser idle, so
            // the next unit is started after it.
            const Dropped dropped = drop(ParseError::interrupted);
            unit_.assign(1, c);
            state_ = State::type_byte;
            return dropped;
        }
        // Tested before the line feed, so a 257th byte drops the unit even if it would end it.
        if (unit_.size() == max_unit_bytes) {
            unit_.push_back(c);
            return drop(ParseError::too_long);
        }
        unit_.push_back(c);
        if (c == '\n') return finish_text();
        return std::monostate{};

    case State::record:
        // The length byte is at most 255, so a record never passes max_unit_bytes.
        unit_.push_back(c);
        if (unit_.size() < record_length_) return std::monostate{};
        break;
    }

    // A record is complete.
    Unit unit;
    unit.kind = UnitKind::record;
    // Copied before the move below empties unit_.
    unit.name = std::string(1, unit_[1]);
    unit.bytes = std::move(unit_);
    reset();
    return unit;
}

std::string_view error_name(ParseError error) {
    switch (error) {
    case ParseError::interrupted: return "interrupted";
    case ParseError::too_long: return "too-long";
    case ParseError::bad_length: return "bad-length";
    case ParseError::bad_type: return "bad-type";
    }
    return "?";
}

std::string_view checksum_name(ChecksumState state) {
    switch (state) {
    case ChecksumState::absent: return "none";
    case ChecksumState::good: return "good";
    case ChecksumState::bad: return "bad";
    }
    return "?";
}

}  // namespace kxemu
