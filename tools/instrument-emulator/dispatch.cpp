// The instrument's table of reactions and the lookup over it.
#include "dispatch.h"

#include "instrument.h"
#include "nmea.h"

#include <array>
#include <cstdio>

namespace kxemu {

namespace {

// Rows for the instrument's replies come in with the exchanges they belong to.
// Handlers need not log: the emulator logs every unit before dispatching it.
constexpr std::array routes{
    // Waypoint and task upload, memory dump.
    Route{UnitKind::text, "KXWPI", on_waypoint_request},
    Route{UnitKind::text, "KXWPU", on_waypoint},
    Route{UnitKind::text, "KXWPR", on_task_part},
    Route{UnitKind::text, "KXSDL", on_dump_request},
    // GPS input from the flight simulation.
    Route{UnitKind::text, "GPRMC", on_nmea},
    Route{UnitKind::text, "GPRMB", on_nmea},
    Route{UnitKind::text, "GPWPL", on_nmea},
    Route{UnitKind::text, "GPR00", on_nmea},
};

}  // namespace

std::span<const Route> instrument_routes() { return routes; }

void no_reply(Station&, const Unit&) {}

std::string escape_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte >= 0x20 && byte <= 0x7E) {
            out.push_back(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

void log_unit(Station& station, const Unit& unit) {
    std::string line = unit.kind == UnitKind::text ? "unit text " : "unit record ";
    line += escape_bytes(unit.name);
    line += " checksum=";
    line += checksum_name(unit.checksum);
    line += " \"";
    line += escape_bytes(unit.bytes);
    line += '"';
    station.note(line);
}

void Dispatcher::dispatch(Station& station, const Unit& unit) const {
    for (const Route& route : routes_) {
        if (route.kind == unit.kind && route.name == unit.name) {
            route.handler(station, unit);
            return;
        }
    }
    fallback_(station, unit);
}

}  // namespace kxemu
