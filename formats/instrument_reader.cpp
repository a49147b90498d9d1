// The instrument's own waypoint files read back, for writing them in other
// programs' formats: the comma-separated .KXT layout and the fixed columns.
// A line begins with its first letter or digit, as the upload reads it.
#include <cctype>
#include <string>

#include "formats/coordinates.h"
#include "formats/instrument.h"
#include "formats/instrument_reader.h"
#include "formats/text.h"

namespace formats {

namespace {

// The instrument's shortest record.
constexpr std::size_t kShortestRecord = 26;

// DDMM.mm (or DDDMM.mm) with the hemisphere letter, as the instrument has them.
std::optional<double> instrument_degrees(std::string_view number, char hemisphere, bool latitude) {
    std::string text(trim(number));
    if (text.empty()) return std::nullopt;
    // The letter goes on before the digits are counted, so without a decimal point the count is
    // one less than the length.
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(hemisphere)));
    // Fewer digits of degrees than the CUP form: padded.
    const std::size_t degree_digits = latitude ? 2 : 3;
    const auto point = text.find('.');
    const std::size_t whole = point == std::string::npos ? text.size() - 1 : point;
    // Longitude "730.50" with E is "730.50E" here: three digits stand before the point where five
    // are needed, so two zeros go in front and "00730.50E" is parsed. The test also keeps the
    // unsigned difference from wrapping.
    if (whole < degree_digits + 2) text.insert(0, degree_digits + 2 - whole, '0');
    return latitude ? parse_cup_latitude(text) : parse_cup_longitude(text);
}

// toupper is undefined for negative values, which bytes above 0x7F can be as plain char, hence the
// cast.
int style_of(char type) {
    switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'A': return 2;
    case 'F':
    case '*': return 3;
    default: return 1;
    }
}

// Both ends are inclusive, hence the + 1. A line that ends early gives what it has: columns 40 to
// 46 of a 44-byte line are bytes 40 to 43. A start past the end gives an empty view, where substr
// could throw.
std::string_view column(std::string_view line, std::size_t from, std::size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, std::min(to, line.size() - 1) - from + 1);
}

// A line yields at most one entry: a point, a skip with its reason, or nothing when it holds no
// letter or digit. The point is added last, so a line that fails halfway leaves no partial point.
void read_line(std::string_view line, unsigned number, InstrumentLayout layout, WaypointFile& file) {
    std::size_t start = 0;
    while (start < line.size() && !std::isalnum(static_cast<unsigned char>(line[start]))) ++start;
    line.remove_prefix(start);
    if (line.empty()) return;
    // Tested for both layouts; for the columns it also guarantees that line[23] and line[24] exist
    // below.
    if (line.size() < kShortestRecord) {
        file.skipped.push_back({number, Problem::missing_field, std::string(line)});
        return;
    }
    Waypoint point;
    point.line = number;
    std::optional<double> latitude, longitude;
    std::string lat_text, lon_text, altitude;
    if (layout == InstrumentLayout::kxt) {
        const std::vector<std::string> fields = split_fields(line);
        // Fields missing at the end of the line read as empty, so the indices below need no check
        // of their own.
        const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        point.name = field(0);
        point.code = field(1);
        point.style = style_of(field(2).empty() ? 'L' : field(2)[0]);
        lat_text = field(3), lon_text = field(5);
        latitude = instrument_degrees(lat_text, field(4).empty() ? '?' : field(4)[0], true);
        longitude = instrument_degrees(lon_text, field(6).empty() ? '?' : field(6)[0], false);
        altitude = field(7);
        point.frequency = raster_frequency(field(8));
    } else {
        point.name = std::string(trim(column(line, 0, 17)));
        point.code = std::string(trim(column(line, 18, 22)));
        point.style = style_of(line[23]);
        if (line[24] == '1') point.frequency = raster_frequency(column(line, 24, 29));
        lat_text = std::string(column(line, 32, 37)), lon_text = std::string(column(line, 40, 46));
        // A line may end before the hemisphere columns.
        const auto at = [line](std::size_t i) { return i < line.size() ? line[i] : ' '; };
        latitude = instrument_degrees(lat_text, at(31), true);
        longitude = instrument_degrees(lon_text, at(39), false);
        // The altitude: the word ending in the last "m" from column 47 on.
        if (line.size() > 47) {
            const std::string_view rest = line.substr(47);
            // With " 1234m" from column 47 on, the m is at 5 and the blank before it at 0, so the
            // four characters from 1 on, "1234", are the altitude. Without a blank the word starts
            // at column 47.
            if (const auto m = rest.rfind('m'); m != std::string_view::npos) {
                const auto blank = rest.rfind(' ', m);
                altitude = std::string(rest.substr(blank == std::string_view::npos ? 0 : blank + 1,
                                                   m - (blank == std::string_view::npos ? 0 : blank + 1)));
            }
        }
    }
    if (!latitude || !longitude) {
        file.skipped.push_back(
            {number, latitude ? Problem::bad_longitude : Problem::bad_latitude, latitude ? lon_text : lat_text});
        return;
    }
    point.latitude = *latitude;
    point.longitude = *longitude;
    // An empty altitude is accepted and leaves elevation_m as it was, but one that is not a number
    // rejects the whole line.
    if (!trim(altitude).empty()) {
        const auto metres = parse_number(altitude);
        if (!metres) {
            file.skipped.push_back({number, Problem::bad_elevation, altitude});
            return;
        }
        point.elevation_m = *metres;
    }
    file.points.push_back(std::move(point));
}

}  // namespace

InstrumentLayout layout_of_name(std::string_view name) {
    // Shorter names cannot hold the extension, and size() - 4 would wrap around for them.
    if (name.size() < 4) return InstrumentLayout::columns;
    return lower(name.substr(name.size() - 4)) == ".kxt" ? InstrumentLayout::kxt : InstrumentLayout::columns;
}

WaypointFile read_instrument_file(InstrumentLayout layout, std::string_view bytes) {
    WaypointFile file;
    const std::string text = to_utf8(bytes);
    for (const TextLine& line : split_lines(text)) read_line(line.text, line.number, layout, file);
    return file;
}

}  // namespace formats
