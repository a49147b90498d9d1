// Waypoints as the files pilots bring hold them, before they become the
// instrument's: what a reader found on each line, and what it skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace formats {

// One point of a waypoint file. Texts are UTF-8 whatever the file's
// encoding; coordinates are WGS84 degrees, north and east positive.
struct Waypoint {
    std::string name;  // the long name
    std::string code;  // the short name, may be empty
    std::string country;
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation_m;
    int style = 0;          // the CUP style 0..21 (0 unknown, 1 waypoint, 2..5 airfields and fields)
    std::string frequency;  // as written, e.g. "123.500"
    std::string description;
    std::string runway;  // direction, length and width as written, joined; empty when none
    unsigned line = 0;   // where the point stands in its file, from 1
    unsigned file = 0;   // which of several files, for a caller that reads several
};

// Why a line was not read, or a point not taken over.
enum class Problem {
    no_header,       // a CUP file whose first line names no lat and lon columns
    missing_field,   // a field the point needs is missing or empty (detail: which)
    bad_latitude,    // not a latitude in the file's form (detail: the text)
    bad_longitude,   // the same for the longitude
    bad_elevation,   // an elevation that is no number with m or ft
    no_name,         // neither a name nor a code
    not_xml,         // a GPX file the XML parser refused (detail: its message)
    out_of_range,    // latitude beyond 90 or longitude beyond 180 degrees
    zero_position,   // exactly 0/0: a point that was never given a position
    not_a_waypoint,  // an OziExplorer file without its header, or a line of no known kind
    not_json,        // a task file the JSON parser refused (detail: why)
    bad_task,        // a task file or task line not of its format's form (detail: what)
    unknown_point,   // a task point that names no waypoint of the file (detail: the name)
};

struct Skip {
    unsigned line = 0;
    Problem problem{};
    std::string detail;  // the offending text, for the report
    unsigned file = 0;
};

// What a reader made of one file: the points in file order and every line
// it skipped, in line order. Comments, empty lines and the task section of
// a CUP file are not skips.
struct WaypointFile {
    std::vector<Waypoint> points;
    std::vector<Skip> skipped;
};

// The problem in English words, for the command-line report.
const char* problem_text(Problem problem);

}  // namespace formats
