// WinPilot / Cambridge .dat waypoints: index,lat,lon,altitude,flags,name,
// comment; both coordinate forms, even mixed; "*" comments; a DOS end-of-
// file byte 0x1A ends the text.
#include <string>

#include "formats/coordinates.h"
#include "formats/readers.h"
#include "formats/text.h"

namespace formats {

WaypointFile read_dat(std::string_view bytes) {
    WaypointFile file;
    if (const auto end = bytes.find('\x1A'); end != std::string_view::npos) bytes = bytes.substr(0, end);
    const std::string text = to_utf8(bytes);
    for (const TextLine& line : split_lines(text)) {
        const std::string_view content = trim(line.text);
        if (content.empty() || content.starts_with('*')) continue;
        const std::vector<std::string> fields = split_fields(content);
        if (fields.size() < 6) {
            file.skipped.push_back({line.number, Problem::missing_field, fields.size() < 3 ? "lat, lon" : "name"});
            continue;
        }
        const auto latitude = parse_dat_latitude(fields[1]);
        const auto longitude = parse_dat_longitude(fields[2]);
        if (!latitude || !longitude) {
            file.skipped.push_back({line.number, latitude ? Problem::bad_longitude : Problem::bad_latitude,
                                    latitude ? fields[2] : fields[1]});
            continue;
        }
        const Elevation elevation = parse_elevation(fields[3]);
        if (!elevation.valid) {
            file.skipped.push_back({line.number, Problem::bad_elevation, fields[3]});
            continue;
        }
        Waypoint point;
        point.name = fields[5];
        if (point.name.empty()) {
            file.skipped.push_back({line.number, Problem::no_name, ""});
            continue;
        }
        point.latitude = *latitude;
        point.longitude = *longitude;
        point.elevation_m = elevation.metres;
        // Flags: A airport, L landable; the rest (T, H, S, F, R, W) are
        // points to fly to.
        const std::string flags = lower(fields[4]);
        point.style = flags.find('a') != std::string::npos ? 5 : flags.find('l') != std::string::npos ? 3 : 1;
        // The comment may itself hold commas.
        for (std::size_t i = 6; i < fields.size(); ++i) {
            if (i > 6) point.description += ',';
            point.description += fields[i];
        }
        point.line = line.number;
        file.points.push_back(std::move(point));
    }
    return file;
}

}  // namespace formats
