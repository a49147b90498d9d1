// SeeYou CUP waypoints: columns found by the header's names (the old
// "Title,..." header by position), any order, columns after the style
// optional; "*" comment lines; the list ends at "-----Related Tasks-----".
#include <array>
#include <map>
#include <string>

#include "formats/coordinates.h"
#include "formats/readers.h"
#include "formats/text.h"

namespace formats {

namespace {

// The values index ColumnMap, and old_layout() lists its positions in this order, so a new column
// must be added in both places. column_count stays last because it is the array's size.
enum Column { name, code, country, lat, lon, elev, style, rwdir, rwlen, rwwidth, freq, desc, column_count };

// The header's spellings, the current ones and those seen in real files.
const std::map<std::string, Column>& column_names() {
    // Keys are lower case because map_header looks up lowered fields.
    static const std::map<std::string, Column> names = {
        {"name", name},      {"title", name},   {"code", code},        {"country", country},  {"lat", lat},
        {"latitude", lat},   {"lon", lon},      {"longitude", lon},    {"elev", elev},        {"elevation", elev},
        {"style", style},    {"rwdir", rwdir},  {"rwydir", rwdir},     {"direction", rwdir},  {"rwlen", rwlen},
        {"rwylen", rwlen},   {"length", rwlen}, {"rwwidth", rwwidth},  {"rwywidth", rwwidth}, {"freq", freq},
        {"frequency", freq}, {"desc", desc},    {"description", desc},
    };
    return names;
}

using ColumnMap = std::array<int, column_count>;  // field index of each column, -1 when absent

// The old header is mapped by position: its columns are those of the
// current layout without the runway width.
ColumnMap old_layout() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, 10}; }

// Fills map and tells whether rows can be read with it. A first field "title" alone selects the
// old layout; the other fields are then not looked at.
bool map_header(const std::vector<std::string>& fields, ColumnMap& map) {
    if (!fields.empty() && lower(fields[0]) == "title") {
        map = old_layout();
        return true;
    }
    map.fill(-1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto found = column_names().find(lower(fields[i]));
        // Unknown headings are passed over, and of two headings for the same column the first one
        // counts.
        if (found != column_names().end() && map[found->second] < 0) map[found->second] = static_cast<int>(i);
    }
    // Latitude and longitude are the only columns a header must have.
    return map[lat] >= 0 && map[lon] >= 0;
}

}  // namespace

// The task reader also calls this with a header of its own and a single row to read a Point line,
// so changes to the row rules affect tasks too.
WaypointFile read_cup(std::string_view bytes) {
    WaypointFile file;
    const std::string text = to_utf8(bytes);
    ColumnMap map{};
    bool header = false;
    for (const TextLine& line : split_lines(text)) {
        const std::string_view content = trim(line.text);
        if (content.empty() || content.starts_with('*')) continue;
        // Stops before the task lines, which would otherwise be read as waypoint rows.
        if (lower(content).starts_with("-----related tasks")) break;
        const std::vector<std::string> fields = split_fields(content);
        if (!header) {
            // The first line that is neither blank nor a comment is taken as the header, whatever
            // it holds.
            header = true;
            if (map_header(fields, map)) continue;
            file.skipped.push_back({line.number, Problem::no_header, std::string(content.substr(0, 60))});
            // Without coordinate columns no row could be read, so the one report stands for the
            // whole file.
            return file;
        }
        const auto field = [&](Column column) -> std::string {
            const int at = map[column];
            // A row shorter than the header gives empty text for its missing columns, the same as
            // a column the header lacks.
            return at >= 0 && static_cast<std::size_t>(at) < fields.size() ? fields[at] : std::string();
        };
        const std::string lat_text = field(lat), lon_text = field(lon);
        if (lat_text.empty() || lon_text.empty()) {
            file.skipped.push_back({line.number, Problem::missing_field, lat_text.empty() ? "lat" : "lon"});
            continue;
        }
        const auto latitude = parse_cup_latitude(lat_text);
        const auto longitude = parse_cup_longitude(lon_text);
        if (!latitude || !longitude) {
            // One report per row: when both coordinates are bad, the latitude is named.
            file.skipped.push_back({line.number, latitude ? Problem::bad_longitude : Problem::bad_latitude,
                                    latitude ? lon_text : lat_text});
            continue;
        }
        const Elevation elevation = parse_elevation(field(elev));
        if (!elevation.valid) {
            file.skipped.push_back({line.number, Problem::bad_elevation, field(elev)});
            continue;
        }
        Waypoint point;
        point.name = field(name);
        point.code = field(code);
        // Either one is enough, so a point can leave here with an empty name and only a code.
        if (point.name.empty() && point.code.empty()) {
            file.skipped.push_back({line.number, Problem::no_name, ""});
            continue;
        }
        point.country = field(country);
        point.latitude = *latitude;
        point.longitude = *longitude;
        point.elevation_m = elevation.metres;
        const auto style_number = parse_number(field(style));
        // A missing, unreadable or out-of-range style becomes 0 and the row is kept; a fraction is
        // cut off, 5.5 to 5.
        point.style = style_number && *style_number >= 0 && *style_number <= 21 ? static_cast<int>(*style_number) : 0;
        point.frequency = field(freq);
        point.description = field(desc);
        for (const Column column : {rwdir, rwlen, rwwidth}) {
            const std::string value = field(column);
            // Zero stands for "not given" in these forms. Direction 90, length 1200m and width 0
            // give "90 1200m".
            if (value.empty() || value == "0" || value == "0m" || value == "0.0m") continue;
            if (!point.runway.empty()) point.runway += ' ';
            point.runway += value;
        }
        point.line = line.number;
        file.points.push_back(std::move(point));
    }
    return file;
}

}  // namespace formats
