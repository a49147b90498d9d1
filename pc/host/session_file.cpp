// Session file lines: written by the recorder, read by the replays.
#include "pc/host/session_file.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace pc::host::session {

namespace {

constexpr std::array<std::string_view, 9> kind_names = {"open", "line",  "modem", "key", "rx",
                                                        "tx",   "error", "lost",  "end"};

// Microseconds right-aligned in 12 columns, so the file reads as a table.
std::string stamp(std::int64_t time_us, Kind kind) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%12lld ", static_cast<long long>(time_us));
    std::string line = buf;
    line += kind_name(kind);
    return line;
}

void append_hex_and_text(std::string& line, std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const auto b : bytes) {
        line += ' ';
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    }
    line += " |";
    for (const auto b : bytes) line += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    line += '|';
}

bool parse_hex_byte(std::string_view word, std::uint8_t& value) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, 16);
    if (ec != std::errc() || end != word.data() + word.size() || word.size() != 2) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

// Splits off the next blank-separated word.
std::string_view next_word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank);
    return word;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view kind_name(Kind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::string format_bytes(std::int64_t time_us, Kind kind, std::span<const std::uint8_t> bytes) {
    std::string line = stamp(time_us, kind);
    append_hex_and_text(line, bytes);
    line += '\n';
    return line;
}

std::string format_key(std::int64_t time_us, std::uint16_t key_word) {
    char buf[8];
    std::snprintf(buf, sizeof buf, " %04X", key_word);
    std::string line = stamp(time_us, Kind::key) + buf;
    if (const std::string name = key_name(key_word); !name.empty()) line += " " + name;
    line += '\n';
    return line;
}

std::string format_text(std::int64_t time_us, Kind kind, std::string_view text) {
    std::string line = stamp(time_us, kind);
    line += ' ';
    // The text stays on its line: control characters become '.'.
    for (const char c : text) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '.' : c;
    line += '\n';
    return line;
}

std::string format_error(std::int64_t time_us, std::string_view what, std::uint8_t byte) {
    std::string line = stamp(time_us, Kind::error) + " " + std::string(what);
    append_hex_and_text(line, std::span(&byte, 1));
    line += '\n';
    return line;
}

std::string format_end(std::int64_t time_us, int code) {
    return stamp(time_us, Kind::end) + " " + std::to_string(code) + "\n";
}

std::string key_name(std::uint16_t key_word) {
    const unsigned scan = key_word >> 8;
    const unsigned ch = key_word & 0xFF;
    if (ch == 0x0D) return "Enter";
    if (ch == 0x1B) return "Esc";
    if (ch >= 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
    if (ch != 0 && ch != 0xE0) return "";
    // Alt+letter: the letter keys' scan codes in their keyboard rows.
    static constexpr std::string_view row1 = "QWERTYUIOP", row2 = "ASDFGHJKL", row3 = "ZXCVBNM";
    if (ch == 0 && scan >= 0x10 && scan < 0x10 + row1.size()) return "Alt+" + std::string(1, row1[scan - 0x10]);
    if (ch == 0 && scan >= 0x1E && scan < 0x1E + row2.size()) return "Alt+" + std::string(1, row2[scan - 0x1E]);
    if (ch == 0 && scan >= 0x2C && scan < 0x2C + row3.size()) return "Alt+" + std::string(1, row3[scan - 0x2C]);
    if (scan >= 0x3B && scan <= 0x44) return "F" + std::to_string(scan - 0x3A);
    if (scan >= 0x68 && scan <= 0x71) return "Alt+F" + std::to_string(scan - 0x67);
    switch (scan) {
    case 0x48: return "Up";
    case 0x50: return "Down";
    case 0x49: return "PgUp";
    case 0x51: return "PgDn";
    case 0x47: return "Home";
    case 0x4F: return "End";
    case 0x4B: return "Left";
    case 0x4D: return "Right";
    default: return "";
    }
}

std::optional<Event> parse_line(std::string_view line, std::string& error) {
    error.clear();
    line = trimmed(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    std::string_view rest = line;
    const std::string_view time_word = next_word(rest);
    Event event;
    const auto [end, ec] = std::from_chars(time_word.data(), time_word.data() + time_word.size(), event.time_us);
    if (ec != std::errc() || end != time_word.data() + time_word.size() || event.time_us < 0) {
        error = "no time in microseconds";
        return std::nullopt;
    }
    const std::string_view kind_word = next_word(rest);
    std::size_t k = 0;
    while (k < kind_names.size() && kind_names[k] != kind_word) ++k;
    if (k == kind_names.size()) {
        error = "unknown event '" + std::string(kind_word) + "'";
        return std::nullopt;
    }
    event.kind = static_cast<Kind>(k);
    switch (event.kind) {
    case Kind::rx:
    case Kind::tx:
    case Kind::error: {
        if (event.kind == Kind::error) event.text = next_word(rest);
        // Hex bytes up to the printable rendering, which is only for reading.
        for (std::string_view word = next_word(rest); !word.empty() && word.front() != '|'; word = next_word(rest)) {
            std::uint8_t b = 0;
            if (!parse_hex_byte(word, b)) {
                error = "bad hex byte '" + std::string(word) + "'";
                return std::nullopt;
            }
            event.bytes.push_back(b);
        }
        if (event.bytes.empty() || (event.kind == Kind::error && event.bytes.size() != 1)) {
            error = "no bytes";
            return std::nullopt;
        }
        break;
    }
    case Kind::key: {
        const std::string_view word = next_word(rest);
        unsigned v = 0;
        const auto [kend, kec] = std::from_chars(word.data(), word.data() + word.size(), v, 16);
        if (kec != std::errc() || kend != word.data() + word.size() || word.size() != 4) {
            error = "bad key word '" + std::string(word) + "'";
            return std::nullopt;
        }
        event.key = static_cast<std::uint16_t>(v);
        break;
    }
    case Kind::end: {
        const std::string_view word = next_word(rest);
        const auto [eend, eec] = std::from_chars(word.data(), word.data() + word.size(), event.code);
        if (eec != std::errc() || eend != word.data() + word.size()) {
            error = "bad exit code '" + std::string(word) + "'";
            return std::nullopt;
        }
        break;
    }
    default: event.text = trimmed(rest); break;
    }
    return event;
}

bool parse(std::string_view text, Session& session, std::string& error) {
    session = {};
    std::size_t number = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++number;
        if (number == 1 && trimmed(line) != magic) {
            error = "line 1: not a session file (it starts with \"" + std::string(magic) + "\")";
            return false;
        }
        std::string why;
        if (auto event = parse_line(line, why)) {
            if (!session.events.empty() && event->time_us < session.events.back().time_us) {
                error = "line " + std::to_string(number) + ": time goes back";
                return false;
            }
            session.events.push_back(std::move(*event));
            session.line_numbers.push_back(number);
        } else if (!why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        } else if (line.starts_with("# ") && number > 1) {
            session.header.emplace_back(trimmed(line.substr(2)));
        }
    }
    if (number == 0) {
        error = "empty file";
        return false;
    }
    return true;
}

std::string header_value(const Session& session, std::string_view name) {
    for (const auto& h : session.header) {
        if (h.size() > name.size() && h.starts_with(name) && h[name.size()] == ' ') return h.substr(name.size() + 1);
    }
    return "";
}

}  // namespace pc::host::session
