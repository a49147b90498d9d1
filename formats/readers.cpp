// The choice of reader by file name, and the problems' English words.
#include "formats/readers.h"

#include "formats/text.h"

namespace formats {

// Picks a waypoint reader from a file's extension, runs it, and puts its problems into words. A
// caller first gets the format from the name, then passes it with the file's bytes to the
// dispatcher; the contents play no part in the choice. When the name tells nothing, the result is
// false and the caller's format is left untouched.
bool format_of_name(std::string_view name, WaypointFormat& format) {
    const auto dot = name.find_last_of('.');
    // A separator after the last dot means the dot belongs to a folder: "my.files/points" has no
    // extension.
    if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) return false;
    const std::string extension = lower(name.substr(dot + 1));
    if (extension == "cup") {
        format = WaypointFormat::cup;
    } else if (extension == "dat") {
        format = WaypointFormat::dat;
    } else if (extension == "wpt") {
        format = WaypointFormat::ozi;
    } else if (extension == "gpx") {
        format = WaypointFormat::gpx;
    } else {
        return false;
    }
    return true;
}

WaypointFile read_waypoints(WaypointFormat format, std::string_view bytes) {
    switch (format) {
    case WaypointFormat::cup: return read_cup(bytes);
    case WaypointFormat::dat: return read_dat(bytes);
    case WaypointFormat::ozi: return read_ozi(bytes);
    case WaypointFormat::gpx: return read_gpx(bytes);
    }
    // Reached only with a value outside the enumeration; the result is then an empty file.
    return {};
}

// The texts are string literals, so the pointer stays valid and must not be freed.
const char* problem_text(Problem problem) {
    switch (problem) {
    case Problem::no_header: return "no header line naming the lat and lon columns";
    case Problem::missing_field: return "field missing";
    case Problem::bad_latitude: return "not a latitude";
    case Problem::bad_longitude: return "not a longitude";
    case Problem::bad_elevation: return "not an elevation";
    case Problem::no_name: return "no name";
    case Problem::not_xml: return "not readable as XML";
    case Problem::out_of_range: return "coordinate out of range";
    case Problem::zero_position: return "position 0/0";
    case Problem::not_a_waypoint: return "not a waypoint line";
    case Problem::not_json: return "not readable as JSON";
    case Problem::bad_task: return "not a task";
    case Problem::unknown_point: return "no such waypoint in the file";
    }
    return "";
}

}  // namespace formats
