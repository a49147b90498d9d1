// Session file lines: written by the recorder, read by the replays.
#include "pc/host/session_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "pc/portable.h"

namespace pc::host::session {

namespace {

// The order must match the values of Kind: kind_name indexes this table with a Kind, and
// parse_line casts the index it finds back to one. A kind added in only one place, or in another
// position, would put wrong names in the file.
constexpr std::array<std::string_view, 10> kind_names = {"open", "line",  "modem", "key", "rx",
                                                         "tx",   "error", "lost",  "gap", "end"};

constexpr char hex_digits[] = "0123456789ABCDEF";

// Microseconds right-aligned in 12 columns, so the file reads as a table.
std::string stamp(std::int64_t time_us, Kind kind) {
    // Twenty characters hold any 64-bit number, so 40 is ample. The width 12 only pads: a longer
    // time widens its line, which still parses because the reader splits on blanks.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%12lld ", static_cast<long long>(time_us));
    std::string line = buf;
    line += kind_name(kind);
    return line;
}

// The bytes 41 0D become " 41 0D |A.|". A '|' among the bytes does no harm in the text part, since
// parse_line stops at the first word that begins with one.
void append_hex_and_text(std::string& line, std::span<const std::uint8_t> bytes) {
    for (const auto b : bytes) {
        line += ' ';
        line += hex_digits[b >> 4];
        line += hex_digits[b & 0x0F];
    }
    line += " |";
    for (const auto b : bytes) line += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    line += '|';
}

// Exactly two hex digits, upper or lower case: "4", "041" and "4G" are refused. The value is left
// alone on failure.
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
    // With no blank left, find gives npos: substr accepts that as "to the end", but remove_prefix
    // needs the real size. An exhausted line yields an empty word, which ends the byte loop in
    // parse_line.
    const auto blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank);
    return word;
}

// Dropping '\r' lets a file with CR LF line ends parse like one with LF. The result is a view into
// the caller's text, not a copy.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The time word of an event line; false with the reason.
bool parse_time(std::string_view word, std::int64_t& time_us, std::string& error) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), time_us);
    // On overflow from_chars still moves end past all the digits, so an overlong but well-formed
    // number is told apart from a word like "12x". A negative overflow falls through to the next
    // test, as any negative time does.
    if (ec == std::errc::result_out_of_range && end == word.data() + word.size() && !word.starts_with('-')) {
        error = "time out of range";
        return false;
    }
    if (ec != std::errc() || end != word.data() + word.size() || time_us < 0) {
        error = "no time in microseconds";
        return false;
    }
    if (time_us > max_time_us) {
        error = "time out of range";
        return false;
    }
    return true;
}

}  // namespace

// Undone by unescaped. A line feed becomes \x0A, so text of any content stays on one line; each
// byte of a non-ASCII character is escaped by itself.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        // A blank at either end too, which the reader would take for
        // the blanks around the field.
        const bool edge_blank = c == ' ' && (i == 0 || i + 1 == text.size());
        if (c == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F && !edge_blank) {
            out += c;
        } else {
            out += "\\x";
            out += hex_digits[b >> 4];
            out += hex_digits[b & 0x0F];
        }
    }
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The doubled backslash has to be tried first: in \\x41 it uses up both backslashes and
        // leaves x41 as plain text instead of making it an 'A'.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex_value(text[i + 2]) >= 0 &&
                   hex_value(text[i + 3]) >= 0) {
            // For \x1B this is 1 * 16 + 11 = 27. The i + 3 test above ensures both digits exist,
            // so a truncated escape at the end is kept literally.
            out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
            i += 3;
        } else {
            out += text[i];  // no escape: as it stands
        }
    }
    return out;
}

std::string_view kind_name(Kind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::string format_bytes(std::int64_t time_us, Kind kind, std::span<const std::uint8_t> bytes) {
    std::string line = stamp(time_us, kind);
    append_hex_and_text(line, bytes);
    line += '\n';
    return line;
}

// The name after the four digits is for people reading the file; parse_line takes the digits and
// ignores the rest, so names can change without breaking old files.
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
    line += escaped(text);  // stays on its line
    line += '\n';
    return line;
}

// The what is written unescaped and read back as a single word, so it must be one non-empty word
// without blanks; a second word would be parsed as a hex byte.
std::string format_error(std::int64_t time_us, std::string_view what, std::uint8_t byte) {
    std::string line = stamp(time_us, Kind::error) + " " + std::string(what);
    append_hex_and_text(line, std::span(&byte, 1));
    line += '\n';
    return line;
}

std::string format_end(std::int64_t time_us, int code) {
    return stamp(time_us, Kind::end) + " " + std::to_string(code) + "\n";
}

// The high byte is the scan code and the low byte the character. The character decides when there
// is one; otherwise the scan code does. An empty result means the key has no name here.
std::string key_name(std::uint16_t key_word) {
    const unsigned scan = key_word >> 8;
    const unsigned ch = key_word & 0xFF;
    if (ch == 0x0D) return "Enter";
    if (ch == 0x1B) return "Esc";
    if (ch >= 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
    // Only a low byte of 0 or E0 goes on to the scan code; other control characters and bytes from
    // 7F up stay nameless.
    if (ch != 0 && ch != 0xE0) return "";
    // Alt+letter: the letter keys' scan codes in their keyboard rows.
    static constexpr std::string_view row1 = "QWERTYUIOP", row2 = "ASDFGHJKL", row3 = "ZXCVBNM";
    // Each row starts at its own scan code and the row's length bounds the index. 1F00 is in the
    // second row: 1F - 1E = 1, so "Alt+S".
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

// There are three outcomes: an event, nothing with an empty error for a blank or '#' line, and
// nothing with a reason for a bad line. The caller tells the last two apart by the error, hence
// the clearing first.
std::optional<Event> parse_line(std::string_view line, std::string& error) {
    error.clear();
    line = trimmed(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    std::string_view rest = line;
    Event event;
    if (!parse_time(next_word(rest), event.time_us, error)) return std::nullopt;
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
        // An rx or tx line needs at least one byte, an error line exactly one, as format_error
        // writes it.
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
    // Trimming comes before unescaping, so a blank at the edge of the text, written as \x20,
    // survives. Swapping the two would lose it.
    default: event.text = unescaped(trimmed(rest)); break;
    }
    return event;
}

// The session is emptied first and filled as lines are read, so after a false return it may hold
// the events before the bad line.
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
        if (newline == std::string_view::npos && number > 1) {
            // Every line is written whole with its line end: one without
            // it was cut, and what is left of it may read as another event.
            session.cut_line = number;
            break;
        }
        std::string why;
        if (auto event = parse_line(line, why)) {
            // Equal times are accepted, only a step back fails: 500, 500 is fine, 500, 499 is not.
            if (!session.events.empty() && event->time_us < session.events.back().time_us) {
                error = "line " + std::to_string(number) + ": time goes back";
                return false;
            }
            session.events.push_back(std::move(*event));
            // Pushed together with the event, so line_numbers[i] is the file line of events[i].
            session.line_numbers.push_back(number);
        } else if (!why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        } else if (line.starts_with("# ") && number > 1) {
            // Reached for lines parse_line skipped without a reason. Any "# " line after the first
            // counts as header, even between events.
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
        // The blank after the name must match too, so a longer name with the same beginning is not
        // taken. The size test keeps the index in range, and the first matching line wins.
        if (h.size() > name.size() && h.starts_with(name) && h[name.size()] == ' ')
            return unescaped(std::string_view(h).substr(name.size() + 1));
    }
    return "";
}

bool read_file(const std::string& path, std::string& text, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; fstat on the open descriptor then rejects both.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
#ifdef _WIN32
    flags |= O_BINARY;
#endif
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string too_large = "larger than " + std::to_string(max_file_bytes >> 20) + " MiB, more than any session";
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > max_file_bytes) {
        error = too_large;
    } else {
        text.clear();
        char buffer[65536];
        ok = true;
        for (;;) {
            const auto n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            // Tested before appending, so text never exceeds the limit even if the file grows
            // after fstat. A failure here leaves the part already read in text.
            if (text.size() + static_cast<std::size_t>(n) > max_file_bytes) {
                error = too_large;  // it grew
                ok = false;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

std::int64_t scaled_gap(std::int64_t later, std::int64_t earlier, double speed) {
    if (later <= earlier) return 0;
    // In floating point: neither the difference nor the quotient can overflow.
    const double gap = (static_cast<double>(later) - static_cast<double>(earlier)) / speed;
    // Compared before the cast, because converting a double too large for the integer is
    // undefined. A gap of 3000000 - 1000000 at speed 2 gives 1000000; a tiny speed ends at
    // max_time_us.
    return gap < static_cast<double>(max_time_us) ? static_cast<std::int64_t>(gap) : max_time_us;
}

}  // namespace pc::host::session
