// The instrument's GPS input (see nmea.h).
#include "nmea.h"

#include "instrument.h"

namespace kxemu {

// Builds the line piece by piece: the escaped name and the checksum state come first, then fields
// chosen by sentence name. A good sentence with a name not listed here ends after the checksum
// state.
std::string nmea_note(const Unit& unit) {
    std::string line = "nmea " + escape_bytes(unit.name) + " checksum=" + std::string(checksum_name(unit.checksum));
    if (unit.checksum != ChecksumState::good) return line + " refused";
    const auto fields = sentence_fields(unit);
    // Fields count from 0 after the address; one that a short sentence lacks reads as empty text.
    auto field = [&fields](std::size_t i) { return i < fields.size() ? escape_bytes(fields[i]) : std::string(); };
    if (unit.name == "GPRMC") {
        line += " fix " + field(0) + " " + field(2) + "," + field(3) + " " + field(4) + "," + field(5);
    } else if (unit.name == "GPRMB") {
        line += " route " + field(3) + " -> " + field(4);
    } else if (unit.name == "GPWPL") {
        line += " waypoint " + field(4);
    } else if (unit.name == "GPR00") {
        line += " route";
        for (std::size_t i = 0; i < fields.size(); ++i) line += " " + field(i);
    }
    return line;
}

void on_nmea(Station& station, const Unit& unit) { station.note(nmea_note(unit)); }

}  // namespace kxemu
