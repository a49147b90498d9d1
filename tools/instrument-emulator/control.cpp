// Reading and parsing the emulator's control commands (see control.h).
#include "control.h"

namespace kxemu {

namespace {

// Turns the bytes of the control input into Command values. ControlReader::feed gathers bytes into
// lines across calls and hands each finished line to parse_command, which splits it into a word
// and an argument. Bad input becomes a command of kind invalid that carries the reason, so the
// caller gets errors in order with the other commands.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

Command invalid(std::string reason) { return Command{CommandKind::invalid, std::move(reason), 0}; }

}  // namespace

bool parse_size(std::string_view text, std::size_t& size) {
    // Nine digits stay below 2^32, so the sum can't overflow. Leading zeros count towards the
    // nine.
    if (text.empty() || text.size() > 9) return false;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value == 0 || value > max_job_bytes) return false;
    // Written only on success; after false the caller's value is unchanged.
    size = value;
    return true;
}

std::optional<Command> parse_command(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    const auto space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    // Only the ends are trimmed, so a file name or mark text keeps its inner blanks.
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space));

    if (word == "send") {
        if (rest.empty()) return invalid("send needs a file name");
        return Command{CommandKind::send, std::string(rest), 0};
    }
    if (word == "flight") {
        std::size_t records = 0;
        // parse_size allows up to max_job_bytes, so the lower limit for records needs its own
        // check.
        if (!parse_size(rest, records) || records > max_flight_records) {
            return invalid("flight needs a number of records from 1 to " + std::to_string(max_flight_records));
        }
        return Command{CommandKind::flight, {}, records};
    }
    if (word == "pattern") {
        std::size_t size = 0;
        if (!parse_size(rest, size)) return invalid("pattern needs a size from 1 to 16777216");
        return Command{CommandKind::pattern, {}, size};
    }
    if (word == "mark") return Command{CommandKind::mark, std::string(rest), 0};
    // Comes before the plain stop and quit, or "stop now" would be carried out.
    if (!rest.empty() && (word == "stop" || word == "quit")) return invalid(std::string(word) + " takes no argument");
    if (word == "stop") return Command{CommandKind::stop, {}, 0};
    if (word == "quit") return Command{CommandKind::quit, {}, 0};
    return invalid("unknown command: " + std::string(word));
}

// A chunk may end anywhere: "sto" gives nothing, and "p\nquit\n" after it gives stop and quit. A
// last line without its newline stays in line_.
std::vector<Command> ControlReader::feed(std::string_view chunk) {
    std::vector<Command> commands;
    for (const char c : chunk) {
        if (c != '\n') {
            if (line_.size() < max_line) {
                line_.push_back(c);
            } else {
                overlong_ = true;
            }
            continue;
        }
        // An overlong line is reported once, at its end, and its kept first part is never parsed
        // as a command.
        if (overlong_) {
            commands.push_back(invalid("line too long"));
        } else {
            if (auto command = parse_command(line_)) commands.push_back(std::move(*command));
        }
        line_.clear();
        overlong_ = false;
    }
    return commands;
}

}  // namespace kxemu
