// OziExplorer .wpt waypoints: four header lines, then number, name,
// latitude, longitude (decimal degrees), ..., altitude in feet (field 15,
// -777 for none). Texts hold no commas.
#include <string>

#include "formats/coordinates.h"
#include "formats/readers.h"
#include "formats/text.h"

namespace formats {

namespace {

// Turns OziExplorer waypoint text into points, with an entry in the skipped list for each line it
// has to reject. The first line decides whether the file is read at all; after the header each
// line that is not blank is split at its commas and checked field by field. A failed check skips
// that line alone, and a point is stored only once its checks have passed.
constexpr std::size_t kHeaderLines = 4;
constexpr std::size_t kDescriptionField = 10;
// Counted from 0, so this is the fifteenth field.
constexpr std::size_t kAltitudeField = 14;
constexpr double kNoAltitude = -777;

}  // namespace

WaypointFile read_ozi(std::string_view bytes) {
    WaypointFile file;
    const std::string text = to_utf8(bytes);
    const std::vector<TextLine> lines = split_lines(text);
    // Only the beginning is compared, in any letter case, so whatever follows on the line, such as
    // a version, does not matter.
    if (lines.empty() || !lower(trim(lines[0].text)).starts_with("oziexplorer waypoint file")) {
        file.skipped.push_back(
            {1, Problem::not_a_waypoint, lines.empty() ? "" : std::string(trim(lines[0].text).substr(0, 60))});
        return file;
    }
    // A file that ends within its header gives no points and no skips.
    for (std::size_t i = kHeaderLines; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        const std::string_view content = trim(line.text);
        if (content.empty()) continue;
        const std::vector<std::string> fields = split_fields(content);
        if (fields.size() < 4) {
            file.skipped.push_back({line.number, Problem::missing_field, "lat, lon"});
            continue;
        }
        const auto latitude = parse_number(fields[2]);
        const auto longitude = parse_number(fields[3]);
        if (!latitude || !longitude) {
            file.skipped.push_back({line.number, latitude ? Problem::bad_longitude : Problem::bad_latitude,
                                    latitude ? fields[3] : fields[2]});
            continue;
        }
        Waypoint point;
        point.name = fields[1];
        // Checked after the coordinates, so a line with both faults is reported for its
        // coordinate.
        if (point.name.empty()) {
            file.skipped.push_back({line.number, Problem::no_name, ""});
            continue;
        }
        point.latitude = *latitude;
        point.longitude = *longitude;
        // The altitude is optional: a line too short to reach it, or with the field empty, still
        // gives a point.
        if (fields.size() > kAltitudeField && !fields[kAltitudeField].empty()) {
            const auto feet = parse_number(fields[kAltitudeField]);
            if (!feet) {
                file.skipped.push_back({line.number, Problem::bad_elevation, fields[kAltitudeField]});
                continue;
            }
            // Compared while still in feet, as the marker is written in the file.
            if (*feet != kNoAltitude) point.elevation_m = *feet * kMetresPerFoot;
        }
        if (fields.size() > kDescriptionField) point.description = fields[kDescriptionField];
        point.style = 1;
        point.line = line.number;
        file.points.push_back(std::move(point));
    }
    return file;
}

}  // namespace formats
