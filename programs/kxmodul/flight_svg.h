// A stored flight drawn as one standalone SVG picture: the track seen from
// above on top, the barogram below it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/task.h"
#include "stored_flight.h"

// Where the track's plane lies in the picture: the fixes fitted into the
// track area with one scale for both axes, north up.
struct TrackFrame {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;  // the track area, pixels
    double ref_latitude = 0.0, ref_longitude = 0.0;           // the plane's origin, degrees
    double cos_latitude = 1.0;                                // east-west shrink at the fixes' mean latitude
    double pixels_per_metre = 0.0;
    double origin_x = 0.0, origin_y = 0.0;  // the pixel of the plane's origin
};

struct SvgPoint {
    double x = 0.0, y = 0.0;
};

// A record goes into the track: it has a fix, and its coordinates are
// finite and in range.
bool track_fix(const StoredRecord& r);

// A point of the task drawn over the track, in flying order: the first is
// the start, the last the finish.
struct TaskPoint {
    double latitude = 0.0, longitude = 0.0;  // degrees
    std::string name;
    std::optional<formats::Zone> zone;  // drawn around the point when given
};

// The frame that fits the records' track fixes (and the task's points)
// into the track area.
TrackFrame track_frame(const std::vector<StoredRecord>& records, const std::vector<TaskPoint>& task = {});

// The pixel of a position in the picture.
SvgPoint svg_point(const TrackFrame& frame, double latitude, double longitude);

// One point of the barogram: seconds since the first record with a valid
// time (a day added whenever the time of day drops by more than 12 hours,
// so a flight goes on across midnight), and the altitude.
struct BarogramPoint {
    double seconds = 0.0;
    int altitude = 0;
};

// The barogram's points: the records with a valid time, in file order.
std::vector<BarogramPoint> barogram_points(const std::vector<StoredRecord>& records);

// The legend's counts of a flight drawn from a sample of its records.
struct FlightCounts {
    std::size_t records = 0, fixes = 0;
};

// The whole picture as an SVG document; a summary, when given, is its last
// line; a task, when given, is drawn over the track: its legs dashed, each
// point a cross with its name, and the points' zones; counts, when given,
// are the legend's.
std::string flight_svg(const std::vector<StoredRecord>& records, const std::string& title,
                       const std::string& summary = "", const std::vector<TaskPoint>& task = {},
                       const FlightCounts* counts = nullptr);
