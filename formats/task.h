// Tasks as planners write them (CUP task section, XCSoar .tsk, XCTrack
// .xctsk and its QR text): the points in order, each with the zone the
// planner gave it, before they become the instrument's task of names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/waypoint.h"

namespace formats {

// The observation zone's shape as the planner named it.
enum class ZoneShape {
    cylinder,            // radius
    line,                // length = 2 * radius (a CUP line's R1 is half its length)
    sector,              // radius, half-angle, optional inner radius
    fai_sector,          // the 90 degree FAI sector
    keyhole,             // inner cylinder plus sector
    symmetric_quadrant,  // XCSoar's
    bga_start,           // XCSoar's BGA start sector
    other,               // a shape we do not draw; `as_written` names it
};

struct Zone {
    ZoneShape shape = ZoneShape::cylinder;
    double radius_m = 0;                         // R1, the cylinder's radius, half a line's length
    std::optional<double> half_angle_deg;        // A1 (180 = cylinder, 45 = the FAI sector)
    std::optional<double> inner_radius_m;        // R2
    std::optional<double> inner_half_angle_deg;  // A2
    std::optional<double> direction_deg;         // A12, a fixed orientation
    std::string as_written;                      // the file's own words, for the report
};

enum class TaskRole { takeoff, start, turn, finish, landing };

// One point of a task. The CUP task names points of the file's waypoint
// list; the reader fills in their position from it (the other formats carry
// it themselves).
struct TaskPoint {
    Waypoint waypoint;  // name, position, elevation, description as the file has them
    TaskRole role = TaskRole::turn;
    std::optional<Zone> zone;
};

struct Task {
    std::string name;               // the CUP description or a file's own title; may be empty
    std::string kind;               // as written: "RT", "AAT", "CLASSIC", ...; may be empty
    std::vector<TaskPoint> points;  // in flying order, takeoff and landing included when given
    // Settings the planner gave that the instrument does not take (CUP
    // Options, start times, an XCTrack goal type ...), each "Key=value".
    std::vector<std::string> options;
    std::string earth_model;  // "WGS84" or "FAI_SPHERE" when the file names one
    unsigned line = 0;        // where the task begins in its file, from 1
};

// What a reader made of one file: its tasks in file order and what it
// could not read.
struct TaskFile {
    std::vector<Task> tasks;
    std::vector<Skip> skipped;
};

enum class TaskFormat { cup, xcsoar, xctsk, xctsk_qr };

// The format a file holds, from its name (.cup, .tsk, .xctsk in any case)
// or, for QR text, from its first bytes ("XCTSK:" or "XCTSKZ:"); false
// when neither tells.
bool task_format_of(std::string_view name, std::string_view bytes, TaskFormat& format);

TaskFile read_cup_tasks(std::string_view bytes);
TaskFile read_xcsoar_task(std::string_view bytes);
TaskFile read_xctsk(std::string_view bytes);     // version 1 JSON (also version 2 JSON without its prefix)
TaskFile read_xctsk_qr(std::string_view bytes);  // "XCTSK:" JSON or "XCTSKZ:" zlib + base64
TaskFile read_tasks(TaskFormat format, std::string_view bytes);

// The instrument's task holds at most twelve points.
inline constexpr std::size_t max_instrument_task_points = 12;

}  // namespace formats
