// The instrument's answers to uploads and dump requests (see instrument.h).
#include "instrument.h"

#include "flight.h"

#include <cstdio>
#include <cstdlib>

namespace kxemu {

namespace {

// Largest dump answered, so a typing slip in an address cannot flood the line.
constexpr std::size_t max_dump_bytes = 65536;

// "0C300H" as the number 0xC300; false when it is not of that form.
bool parse_address(const std::string& field, unsigned long& value) {
    // Asks for the closing H and at least one character before it.
    if (field.size() < 2 || field.back() != 'H') return false;
    const std::string digits = field.substr(0, field.size() - 1);
    char* end = nullptr;
    value = std::strtoul(digits.c_str(), &end, 16);
    // The number must use up all the digits, so "12G4H" is refused and not read as 0x12.
    return end != nullptr && *end == '\0' && !digits.empty();
}

}  // namespace

// The text comes with its leading "$" and without "*". The tail is five characters and a closing
// zero, which fits the buffer of 8.
std::string framed_sentence(std::string_view text) {
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sentence_checksum(text));
    return std::string(text) + tail;
}

// Returns what follows the address field, up to the checksum or line end: "$KXWPR,1,2,4*1C" gives
// "1", "2", "4". Empty places are kept as empty strings, which task_part relies on; a sentence
// without a comma gives no fields.
std::vector<std::string> sentence_fields(const Unit& unit) {
    std::string_view body = unit.bytes;
    const auto end = body.find_first_of("*\r\n");
    if (end != std::string_view::npos) body = body.substr(0, end);
    std::vector<std::string> fields;
    const auto comma = body.find(',');
    if (comma == std::string_view::npos) return fields;
    body.remove_prefix(comma + 1);
    for (;;) {
        const auto next = body.find(',');
        fields.emplace_back(body.substr(0, next));
        if (next == std::string_view::npos) break;
        body.remove_prefix(next + 1);
    }
    return fields;
}

// The flight memory is generated once here, and every dump is cut from it.
Instrument::Instrument(const InstrumentSettings& settings)
    : settings_(settings), flight_memory_(stored_flight(settings.stored_records)) {}

// "Replace" forgets the held waypoints and "Update" keeps them. Both restart the sentence count,
// so the error share is counted anew for each upload.
void Instrument::request(Station& station, const Unit& unit) {
    const auto fields = sentence_fields(unit);
    const std::string mode = fields.empty() ? "" : fields[0];
    if (mode == "Replace" || mode == "Update") {
        if (mode == "Replace") waypoints_.clear();
        waypoint_sentences_ = 0;
        station.note("instrument upload " + mode + ", " + std::to_string(waypoints_.size()) + " waypoints kept");
        station.reply("upload open", framed_sentence("$KXWPO," + mode));
    } else if (mode.rfind("Info", 0) == 0) {
        std::string text = "$KXWPI,Waypoints " + std::to_string(waypoints_.size());
        // A capacity of 0 means no limit, here and in waypoint, so no total is named.
        if (settings_.waypoint_capacity != 0) text += " of " + std::to_string(settings_.waypoint_capacity);
        station.reply("information", framed_sentence(text));
    } else {
        station.note("instrument request ignored: " + escape_bytes(mode));
    }
}

// Every sentence gets exactly one answer: error 2, error 1 or an acknowledgement with its name. It
// is counted before the checks, so refused sentences count towards the error share too.
void Instrument::waypoint(Station& station, const Unit& unit) {
    ++waypoint_sentences_;
    const auto fields = sentence_fields(unit);
    const std::string name = fields.empty() ? "" : fields[0];
    if (unit.checksum != ChecksumState::good) {
        station.note("instrument waypoint refused, checksum " + std::string(checksum_name(unit.checksum)));
        station.reply("error 2", framed_sentence("$KXWPE,2"));
        return;
    }
    // With error_every 3, sentences 3, 6 and 9 are refused. A refused one sent again has a new
    // number and so can pass.
    if (settings_.error_every != 0 && waypoint_sentences_ % settings_.error_every == 0) {
        station.note("instrument waypoint refused by the error share: " + escape_bytes(name));
        station.reply("error 2", framed_sentence("$KXWPE,2"));
        return;
    }
    if (settings_.waypoint_capacity != 0 && waypoints_.size() >= settings_.waypoint_capacity) {
        station.note("instrument waypoint memory full");
        station.reply("error 1", framed_sentence("$KXWPE,1"));
        return;
    }
    // Kept without its checksum but with "$KXWPU," in front, the form holds searches for.
    const std::string sentence = unit.bytes.substr(0, unit.bytes.find('*'));
    waypoints_.push_back(sentence);
    station.note("instrument waypoint " + std::to_string(waypoints_.size()) + " " + escape_bytes(sentence));
    station.reply("acknowledge", framed_sentence("$KXWPA," + name));
}

void Instrument::task_part(Station& station, const Unit& unit) {
    // "$KXWPR,1,part,count" and four pairs of name and further text.
    const auto fields = sentence_fields(unit);
    const int part = fields.size() > 1 ? std::atoi(fields[1].c_str()) : 0;
    // Part 1 begins a new task. Later parts add to the points already taken, so the counts below
    // cover the whole task so far.
    if (part == 1) {
        task_.clear();
        task_cut_ = false;
    }
    bool short_part = false;
    // The pairs start after the three leading fields. A name at the very end without further text
    // is taken with an empty one.
    for (std::size_t i = 3; i < fields.size(); i += 2) {
        const std::string& name = fields[i];
        const std::string further = i + 1 < fields.size() ? fields[i + 1] : "";
        if (name.empty()) {
            short_part = true;
            continue;
        }
        // Once a name is not held, that point and all later ones are left out, also in the
        // following parts, until a new part 1. The answer then counts only the points before it.
        if (settings_.task_held_only && !task_cut_ && !holds(name)) {
            station.note("instrument task point not held: " + escape_bytes(name));
            task_cut_ = true;
        }
        if (!task_cut_) task_.push_back(name + "," + further);
    }
    station.note("instrument task part " + std::to_string(part) + ", " + std::to_string(task_.size()) + " points");
    // One answer after the last part: a part with an empty place or the
    // third is the last; after a full one the next may still come.
    station.withdraw("task accepted");
    const std::string answer = framed_sentence("$KXWPS,1," + std::to_string(task_.size()));
    // Eight points fill parts 1 and 2, so the answer with 8 goes out only after the quiet time. If
    // part 3 comes sooner, the waiting answer is withdrawn and replaced by one with the new count.
    if (short_part || part >= 3) {
        station.reply("task accepted", answer);
    } else {
        station.reply_later("task accepted", answer, std::chrono::milliseconds(task_quiet_ms));
    }
}

bool Instrument::holds(const std::string& name) const {
    // The comma after the name makes the match exact: "LAKE" is not found in a sentence for
    // "LAKE2".
    const std::string prefix = "$KXWPU," + name + ",";
    for (const std::string& sentence : waypoints_) {
        if (sentence.starts_with(prefix)) return true;
    }
    return false;
}

void Instrument::dump(Station& station, const Unit& unit) {
    const auto fields = sentence_fields(unit);
    unsigned long first = 0;
    unsigned long second = 0;
    // The second address must be the larger, or the subtraction below would wrap round. "0C300H"
    // and "0C340H" ask for 64 bytes.
    if (fields.size() < 2 || !parse_address(fields[0], first) || !parse_address(fields[1], second) || second <= first) {
        station.note("instrument dump request not understood");
        return;
    }
    std::size_t size = second - first;
    if (size > max_dump_bytes) size = max_dump_bytes;
    // The addresses set only the length; the bytes come from the start of the flight memory. With
    // 100 records, 4800 bytes, a request for 5000 ends in 200 bytes of FF.
    std::string bytes = flight_memory_.substr(0, size);
    bytes.resize(size, '\xFF');  // erased memory beyond the stored records
    station.note("instrument dump " + std::to_string(size) + " bytes");
    station.reply("dump", std::move(bytes));
}

// This and the next three are plain functions because a Route holds a function pointer. A station
// without an instrument lets the unit pass unanswered.
void on_waypoint_request(Station& station, const Unit& unit) {
    if (Instrument* instrument = station.instrument()) instrument->request(station, unit);
}

void on_waypoint(Station& station, const Unit& unit) {
    if (Instrument* instrument = station.instrument()) instrument->waypoint(station, unit);
}

void on_task_part(Station& station, const Unit& unit) {
    if (Instrument* instrument = station.instrument()) instrument->task_part(station, unit);
}

void on_dump_request(Station& station, const Unit& unit) {
    if (Instrument* instrument = station.instrument()) instrument->dump(station, unit);
}

}  // namespace kxemu
