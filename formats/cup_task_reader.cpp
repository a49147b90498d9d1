// SeeYou CUP tasks: every task line after "-----Related Tasks-----" with its
// Options, ObsZone and Point lines (keys in any case). Quoted points name
// waypoints of the file's own list above; takeoff and landing may be empty
// or "???" and are then left out.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "formats/coordinates.h"
#include "formats/readers.h"
#include "formats/task.h"
#include "formats/text.h"

namespace formats {

namespace {

// The point fields a task line names, with where each goes: index 0 is the
// start, as ObsZone and Point lines count.
struct PendingTask {
    Task task;
    std::vector<std::string> names;  // start .. finish
    std::string takeoff, landing;
    std::map<long, Zone> zones;
    std::map<long, Waypoint> defined;  // Point=n lines
    unsigned line = 0;
};

bool placeholder(const std::string& name) { return name.empty() || name == "???"; }

// "Key=value" split at its first "="; the key lower case.
bool key_value(std::string_view field, std::string& key, std::string& value) {
    const auto equals = field.find('=');
    if (equals == std::string_view::npos) return false;
    key = lower(trim(field.substr(0, equals)));
    value = std::string(trim(field.substr(equals + 1)));
    return true;
}

// A distance as CUP writes it: a number with m, km, nm, ml or ft; no unit
// is metres.
std::optional<double> distance_m(std::string value) {
    value = lower(trim(value));
    std::size_t unit = value.size();
    while (unit > 0 && value[unit - 1] >= 'a' && value[unit - 1] <= 'z') --unit;
    const auto number = parse_number(value.substr(0, unit));
    if (!number) return std::nullopt;
    const std::string name = value.substr(unit);
    if (name.empty() || name == "m") return *number;
    if (name == "km") return *number * 1000;
    if (name == "nm") return *number * 1852;
    if (name == "ml") return *number * 1609.344;
    if (name == "ft") return *number * kMetresPerFoot;
    return std::nullopt;
}

// The index of an "ObsZone=n" or "Point=n" first field.
std::optional<long> index_of(const std::string& value) {
    const auto number = parse_number(value);
    if (!number || *number < 0 || *number > 1000 || *number != std::floor(*number)) return std::nullopt;
    return static_cast<long>(*number);
}

// ObsZone=n,Style=s,R1=..,A1=..,R2=..,A2=..,A12=..,Line=1: A1 180 is a
// cylinder, a line's R1 half its length; a 45 degree sector without an
// inner cylinder the FAI sector, with one the keyhole.
bool read_zone(const std::vector<std::string>& fields, std::string_view text, Zone& zone, std::string& error) {
    bool line = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        std::string key, value;
        if (!key_value(fields[i], key, value)) continue;
        std::optional<double> number;
        if (key == "r1" || key == "r2") {
            number = distance_m(value);
        } else if (key == "a1" || key == "a2" || key == "a12") {
            number = parse_number(value);
        } else if (key == "line") {
            line = value == "1" || lower(value) == "true";
            continue;
        } else {
            continue;  // Style, MaxAlt, SpeedStyle, Reduce, ...: orientation and scoring
        }
        if (!number) {
            error = fields[i];
            return false;
        }
        if (key == "r1") zone.radius_m = *number;
        if (key == "r2") zone.inner_radius_m = *number;
        if (key == "a1") zone.half_angle_deg = *number;
        if (key == "a2") zone.inner_half_angle_deg = *number;
        if (key == "a12") zone.direction_deg = *number;
    }
    const double a1 = zone.half_angle_deg.value_or(180);
    const bool inner = zone.inner_radius_m && *zone.inner_radius_m > 0;
    if (line) {
        zone.shape = ZoneShape::line;
    } else if (a1 >= 180) {
        zone.shape = ZoneShape::cylinder;
    } else if (inner) {
        zone.shape = ZoneShape::keyhole;
    } else {
        zone.shape = a1 == 45 ? ZoneShape::fai_sector : ZoneShape::sector;
    }
    zone.as_written = std::string(text);
    return true;
}

// A "Point=n,..." line's waypoint: a CUP waypoint row in the current
// column order after its index.
std::optional<Waypoint> defined_point(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string row = "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc\n" +
                            std::string(text.substr(comma + 1)) + "\n";
    const WaypointFile file = read_cup(row);
    if (file.points.size() != 1) return std::nullopt;
    return file.points.front();
}

// The file's waypoint for a task's name: the same name, else the same in
// any case, else the code.
const Waypoint* find_waypoint(const std::vector<Waypoint>& list, const std::string& name) {
    for (const Waypoint& point : list) {
        if (point.name == name) return &point;
    }
    const std::string wanted = lower(name);
    for (const Waypoint& point : list) {
        if (lower(point.name) == wanted) return &point;
    }
    for (const Waypoint& point : list) {
        if (!point.code.empty() && lower(point.code) == wanted) return &point;
    }
    return nullptr;
}

void finish_task(PendingTask& pending, const std::vector<Waypoint>& list, TaskFile& file) {
    Task& task = pending.task;
    const auto add = [&](const std::string& name, TaskRole role, long index) {
        TaskPoint point;
        point.role = role;
        if (const auto defined = pending.defined.find(index); defined != pending.defined.end()) {
            point.waypoint = defined->second;
        } else if (const Waypoint* found = find_waypoint(list, name)) {
            point.waypoint = *found;
        } else {
            file.skipped.push_back({pending.line, Problem::unknown_point, name});
            return;
        }
        // A waypoint may have a code only.
        if (point.waypoint.name.empty()) point.waypoint.name = point.waypoint.code;
        if (const auto zone = pending.zones.find(index); zone != pending.zones.end()) point.zone = zone->second;
        task.points.push_back(std::move(point));
    };
    if (!placeholder(pending.takeoff)) add(pending.takeoff, TaskRole::takeoff, -1);
    const long count = static_cast<long>(pending.names.size());
    for (long i = 0; i < count; ++i) {
        const std::string& name = pending.names[static_cast<std::size_t>(i)];
        if (placeholder(name)) {
            file.skipped.push_back({pending.line, Problem::bad_task, "point " + std::to_string(i) + " is empty"});
            continue;
        }
        add(name, i == 0 ? TaskRole::start : i == count - 1 ? TaskRole::finish : TaskRole::turn, i);
    }
    if (!placeholder(pending.landing)) add(pending.landing, TaskRole::landing, -2);
    // A line whose points all failed is no task (any unquoted stray line
    // reads as a task line).
    if (task.points.empty()) {
        file.skipped.push_back({pending.line, Problem::bad_task, "no points"});
        return;
    }
    file.tasks.push_back(std::move(task));
}

}  // namespace

TaskFile read_cup_tasks(std::string_view bytes) {
    TaskFile file;
    const std::string text = to_utf8(bytes);
    const std::vector<Waypoint> list = read_cup(bytes).points;
    std::optional<PendingTask> pending;
    bool in_tasks = false;
    for (const TextLine& line : split_lines(text)) {
        const std::string_view content = trim(line.text);
        if (!in_tasks) {
            in_tasks = lower(content).starts_with("-----related tasks");
            continue;
        }
        if (content.empty() || content.starts_with('*')) continue;
        const std::vector<std::string> fields = split_fields(content);
        std::string key, value;
        const bool keyed = !content.starts_with('"') && key_value(fields[0], key, value);
        const std::string first = lower(fields[0]);
        if (!content.starts_with('"') && (first == "options" || keyed)) {
            if (!pending) {
                file.skipped.push_back({line.number, Problem::bad_task, "before any task line"});
                continue;
            }
            if (first == "options") {
                for (std::size_t i = 1; i < fields.size(); ++i) {
                    if (!fields[i].empty()) pending->task.options.push_back(fields[i]);
                }
            } else if (key == "obszone" || key == "point") {
                const auto index = index_of(value);
                if (!index) {
                    file.skipped.push_back({line.number, Problem::bad_task, fields[0]});
                } else if (key == "obszone") {
                    Zone zone;
                    std::string error;
                    const auto comma = content.find(',');
                    const std::string_view written = comma == std::string_view::npos ? "" : content.substr(comma + 1);
                    if (read_zone(fields, written, zone, error)) {
                        pending->zones[*index] = zone;
                    } else {
                        file.skipped.push_back({line.number, Problem::bad_task, error});
                    }
                } else if (auto point = defined_point(content)) {
                    point->line = line.number;
                    pending->defined[*index] = std::move(*point);
                } else {
                    file.skipped.push_back({line.number, Problem::bad_task, std::string(content.substr(0, 60))});
                }
            } else {
                pending->task.options.push_back(std::string(content));  // STARTS=..., others
            }
            continue;
        }
        if (pending) finish_task(*pending, list, file);
        pending.emplace();
        pending->line = line.number;
        pending->task.line = line.number;
        pending->task.name = fields[0];
        std::vector<std::string> points(fields.begin() + 1, fields.end());
        // Takeoff and landing stand first and last when the line has room
        // for them beside a start and a finish.
        if (points.size() >= 4) {
            pending->takeoff = points.front();
            pending->landing = points.back();
            points = std::vector<std::string>(points.begin() + 1, points.end() - 1);
        }
        if (points.empty()) {
            file.skipped.push_back({line.number, Problem::bad_task, "no points"});
            pending.reset();
            continue;
        }
        pending->names = std::move(points);
    }
    if (pending) finish_task(*pending, list, file);
    return file;
}

}  // namespace formats
