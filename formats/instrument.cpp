// Waypoints into the instrument's: names, type letters, the .KXT fields.
#include "formats/instrument.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "formats/ascii_name.h"
#include "formats/coordinates.h"
#include "formats/text.h"

namespace formats {

namespace {

// Degrees as DDMM.mm (or DDDMM.mm): minutes rounded to hundredths, so
// 47°59.999' is 4800.00.
std::string degrees_minutes(double degrees, int degree_digits) {
    // A degree has 6000 hundredths of a minute: 47.5125 becomes 285075, split into 47, 30 and 75
    // for "4730.75". Rounding before the split carries into the degrees. The sign is dropped here;
    // the caller writes the hemisphere letter.
    const long long hundredths = std::llround(std::fabs(degrees) * 6000);
    char text[48];
    std::snprintf(text, sizeof text, "%0*lld%02lld.%02lld", degree_digits, hundredths / 6000, hundredths % 6000 / 100,
                  hundredths % 100);
    return text;
}

// The instrument's record begins with its first letter or digit: anything
// before it would shift the fields.
std::string from_first_alnum(std::string name) {
    std::size_t start = 0;
    while (start < name.size() && !std::isalnum(static_cast<unsigned char>(name[start]))) ++start;
    // A name without any letter or digit comes out empty, which to_instrument() uses to try its
    // next source.
    return name.substr(start);
}

// The names taken so far, and for each name cut to its length the next
// number to try: numbers below it are taken for good, so this finds the
// lowest free one without trying them all again.
struct TakenNames {
    std::set<std::string> names;
    std::map<std::string, unsigned> next;
};

std::string unique_name(const std::string& base, std::size_t length, TakenNames& taken) {
    std::string name = cut_name(base, length);
    if (!name.empty() && !taken.names.contains(name)) return name;
    // A reference into the map, so the number reached is remembered for later points with the same
    // cut name.
    unsigned& number = taken.next.try_emplace(name, 2).first->second;
    for (; number < 1000000; ++number) {
        const std::string suffix = std::to_string(number);
        // The number must leave room for at least one character of the name; with length 2 the
        // tries end after 9.
        if (suffix.size() >= length) break;
        // The base is cut again to make room: for length 8 and number 10 it keeps at most 6.
        const std::string candidate = cut_name(base, length - suffix.size()) + suffix;
        if (!taken.names.contains(candidate)) return candidate;
    }
    return "";
}

}  // namespace

TypeTable standard_types() {
    TypeTable table;
    table.fill('L');
    table[2] = table[4] = table[5] = 'A';
    table[3] = 'F';
    return table;
}

std::optional<TypeTable> parse_types(std::string_view text) {
    TypeTable table;
    table.fill('L');
    std::string_view rest = text;
    // Blank text leaves all styles at L, and a trailing comma is accepted; an empty item between
    // two commas is refused below.
    while (!trim(rest).empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item.size() < 2) return std::nullopt;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item.back())));
        const auto style = parse_number(item.substr(0, item.size() - 1));
        // The style must be whole and within 0 to 21 before it is cast to an index. If a style is
        // named twice, the later letter stands.
        if (!style || *style != std::floor(*style) || *style < 0 || *style > 21 ||
            std::string_view("AFLS").find(letter) == std::string_view::npos)
            return std::nullopt;
        table[static_cast<std::size_t>(*style)] = letter;
    }
    return table;
}

std::optional<Problem> coordinate_problem(const Waypoint& point) {
    // Written as negated comparisons so that NaN, which fails both tests, is refused as well.
    if (!(std::fabs(point.latitude) <= 90) || !(std::fabs(point.longitude) <= 180)) return Problem::out_of_range;
    if (point.latitude == 0 && point.longitude == 0) return Problem::zero_position;
    return std::nullopt;
}

std::string raster_frequency(std::string_view text) {
    text = trim(text);
    const auto mhz = parse_number(text);
    if (!mhz || *mhz <= 0) return "";
    long long khz = std::llround(*mhz * 1000);
    // Refuses anything finer than a kilohertz: 123.4567 is 123456.7 kHz, 0.3 away from the nearest
    // whole one. The small tolerance absorbs floating-point error.
    if (std::fabs(*mhz * 1000 - static_cast<double>(khz)) > 0.01) return "";
    const auto point = text.find('.');
    // A difference of 3 means the point and exactly two decimals. 122.47 is 122470 kHz here and
    // becomes 122475, which passes the raster test below; 122.480 does not.
    if (point != std::string_view::npos && text.size() - point == 3 && (text.back() == '2' || text.back() == '7'))
        khz += 5;
    if (khz % 25 != 0) return "";
    char out[24];
    std::snprintf(out, sizeof out, "%lld.%03lld", khz / 1000, khz % 1000);
    return out;
}

std::string instrument_name(std::string_view utf8, std::size_t length) {
    // The cut comes last, so characters dropped from the front do not use up the length.
    return cut_name(from_first_alnum(instrument_characters(utf8)), length);
}

InstrumentConversion to_instrument(const std::vector<Waypoint>& points, const InstrumentSettings& settings) {
    InstrumentConversion result;
    TakenNames taken;
    const std::size_t length1 = settings.name1_length;
    for (const Waypoint& point : points) {
        if (const auto problem = coordinate_problem(point)) {
            char where[64];
            // Refused coordinates can be huge, and snprintf then shortens the text to the buffer.
            std::snprintf(where, sizeof where, "%.6f %.6f", point.latitude, point.longitude);
            result.refused.push_back({point.line, *problem, where, point.file});
            continue;
        }
        InstrumentWaypoint out;
        out.file = point.file;
        out.line = point.line;
        std::string base = from_first_alnum(instrument_characters(point.name));
        // Falls back from the name to the code and then to the line number, as in "WP12".
        if (base.empty()) base = from_first_alnum(instrument_characters(point.code));
        if (base.empty()) base = "WP" + std::to_string(point.line);
        out.name1 = unique_name(base, length1, taken);
        if (out.name1.empty()) {
            result.refused.push_back({point.line, Problem::no_name, point.name, point.file});
            continue;
        }
        taken.names.insert(out.name1);
        // A difference from the plain cut means a number was put in, so the change is marked as
        // renamed; otherwise a difference from the base is a mere shortening.
        if (out.name1 != cut_name(base, length1)) {
            result.changes.push_back({point.file, point.line, point.name, out.name1, true});
        } else if (out.name1 != base) {
            result.changes.push_back({point.file, point.line, point.name, out.name1, false});
        }
        const std::string code = instrument_characters(point.code);
        out.name2 = cut_name(from_first_alnum(code), settings.name2_length);
        // The comparison adds 0 or 1. It also counts codes that lost characters at the front, not
        // just at the end.
        result.lost.codes_cut += out.name2.size() < code.size();
        out.type = point.style >= 0 && static_cast<std::size_t>(point.style) < settings.types.size()
                       ? settings.types[static_cast<std::size_t>(point.style)]
                       : 'L';
        out.latitude = degrees_minutes(point.latitude, 2);
        out.north_south = point.latitude < 0 ? 'S' : 'N';
        out.longitude = degrees_minutes(point.longitude, 3);
        out.east_west = point.longitude < 0 ? 'W' : 'E';
        if (point.elevation_m) {
            const long long metres = std::llround(*point.elevation_m);
            // Keeps the altitude within five characters, sign included. Outside the range the
            // point stays, with an empty altitude, and is counted as lost.
            if (metres >= -9999 && metres <= 99999) {
                out.altitude = std::to_string(metres);
            } else {
                ++result.lost.altitudes;
            }
        }
        out.frequency = raster_frequency(point.frequency);
        // Counts frequencies that were given but could not be converted, not those left blank.
        result.lost.frequencies += out.frequency.empty() && !trim(point.frequency).empty();
        result.lost.descriptions += !point.description.empty();
        result.lost.runways += !point.runway.empty();
        result.lost.countries += !point.country.empty();
        result.points.push_back(std::move(out));
    }
    return result;
}

std::string kxt_text(const std::vector<InstrumentWaypoint>& points) {
    std::string text;
    text.reserve(points.size() * 48);
    for (const InstrumentWaypoint& p : points) {
        // Empty fields keep their commas, so the columns stay in place.
        text += p.name1 + ',' + p.name2 + ',' + p.type + ',' + p.latitude + ',' + p.north_south + ',' + p.longitude +
                ',' + p.east_west + ',' + p.altitude + ',' + p.frequency + "\r\n";
    }
    return text;
}

}  // namespace formats
