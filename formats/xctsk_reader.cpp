// XCTrack .xctsk tasks, JSON through nlohmann-json: version 1 with its
// "turnpoints" and version 2 (the QR code's JSON) with its short keys, whose
// "z" holds longitude, latitude, altitude and radius polyline-encoded
// (longitude first). No exceptions: every value is checked for its type.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>

#include "formats/task.h"
#include "formats/text.h"

namespace formats {

namespace {

using nlohmann::json;

// Nesting deeper than any task needs is refused before parsing, so the
// parser's recursion stays bounded.
constexpr int kMaxDepth = 32;

// Counts open brackets and braces without recursion, so it can run ahead of the parser on text of
// any nesting. With limit 32 the 33rd open level is refused. Whether closers match their openers
// is left to the parser.
bool depth_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            // An escaped quote must not end the string: in "a\"[b" the bracket is still text and
            // is not counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Points into object, so the result is valid just as long as the parsed document is. Null means no
// object or no such key; a key holding JSON null still gives a pointer, which the type checks of
// the callers then reject.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing key, another type and an empty text all come back empty, which is why the readers test
// names with empty() alone.
std::string text_of(const json& object, const char* key) {
    const json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A number written as a string, such as "47.5", does not count; nor does a value that is not
// finite.
std::optional<double> number_of(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// A value as "Key=value" for the options: texts as they are, other values
// as JSON.
std::string option(const std::string& key, const json& value) {
    // The replace handler matters: by default dump throws on invalid UTF-8, and nothing here
    // catches exceptions.
    return key + "=" +
           (value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Adds one option per member, nested values staying whole as compact JSON. With prefix "sss.",
// {"type":"RACE"} adds "sss.type=RACE". The json type keeps its keys sorted, so options follow key
// order, not file order.
void add_options(const json& object, const std::string& prefix, std::vector<std::string>& options) {
    if (!object.is_object()) return;
    for (auto it = object.begin(); it != object.end(); ++it) options.push_back(option(prefix + it.key(), it.value()));
}

// One number of a map polyline: zig-zag signed, five bits a character from
// '?' on, the 0x20 bit telling that more follow.
bool polyline_number(std::string_view text, std::size_t& at, std::int64_t& value) {
    // "gE" as an example: g is 103 - 63 = 40, so 8 with the more bit set; E is 69 - 63 = 6,
    // shifted by five to 192. The sum 200 has an even last bit and gives 100.
    std::uint64_t result = 0;
    // Ends after 13 characters at the latest, which keeps the shift below the 64 bits of result.
    for (unsigned shift = 0; shift < 64; shift += 5) {
        if (at >= text.size()) return false;
        const int c = static_cast<unsigned char>(text[at++]) - 63;
        if (c < 0 || c > 63) return false;
        result |= static_cast<std::uint64_t>(c & 0x1F) << shift;
        if ((c & 0x20) == 0) {
            // An odd number is negative: 1 stands for -1 and 3 for -2. Halving first keeps the
            // value within the signed range before it is negated.
            value = (result & 1) != 0 ? -static_cast<std::int64_t>(result >> 1) - 1
                                      : static_cast<std::int64_t>(result >> 1);
            return true;
        }
    }
    return false;
}

// Version 2's "z": longitude and latitude times 1e5, altitude and radius
// in metres, each encoded alone (not as differences).
bool decode_z(std::string_view text, double& longitude, double& latitude, double& altitude, double& radius) {
    // The outputs are written after all four numbers are read, so a failed call leaves them as
    // they were.
    std::int64_t values[4];
    std::size_t at = 0;
    for (std::int64_t& value : values) {
        if (!polyline_number(text, at, value)) return false;
    }
    // Characters left over mean the text is not a four-number "z", and it is refused as a whole.
    if (at != text.size()) return false;
    // For example 1340500 becomes 13.405 degrees.
    longitude = static_cast<double>(values[0]) / 1e5;
    latitude = static_cast<double>(values[1]) / 1e5;
    altitude = static_cast<double>(values[2]);
    radius = static_cast<double>(values[3]);
    return true;
}

// False means there is no turnpoints array and the reason is already in skipped. Bad turnpoints
// are noted one by one and still give true, so the caller has to check for a task without points.
bool read_version1(const json& root, unsigned line, Task& task, std::vector<Skip>& skipped) {
    const json* turnpoints = member(root, "turnpoints");
    if (turnpoints == nullptr || !turnpoints->is_array()) {
        skipped.push_back({line, Problem::bad_task, "no turnpoints"});
        return false;
    }
    task.earth_model = text_of(root, "earthModel");
    const json* goal = member(root, "goal");
    const std::string goal_type = goal != nullptr ? text_of(*goal, "type") : "";
    for (std::size_t i = 0; i < turnpoints->size(); ++i) {
        const json& entry = (*turnpoints)[i];
        const json* waypoint = member(entry, "waypoint");
        // Counted from 1 over the array as the file has it, skipped entries included, since the
        // line number is the same for all of them.
        const std::string where = "turnpoint " + std::to_string(i + 1);
        if (waypoint == nullptr || !waypoint->is_object()) {
            skipped.push_back({line, Problem::missing_field, where + ": waypoint"});
            continue;
        }
        const auto latitude = number_of(*waypoint, "lat"), longitude = number_of(*waypoint, "lon");
        if (!latitude || !longitude) {
            skipped.push_back({line, latitude ? Problem::bad_longitude : Problem::bad_latitude, where});
            continue;
        }
        TaskPoint point;
        point.waypoint.name = text_of(*waypoint, "name");
        if (point.waypoint.name.empty()) {
            skipped.push_back({line, Problem::no_name, where});
            continue;
        }
        point.waypoint.latitude = *latitude;
        point.waypoint.longitude = *longitude;
        point.waypoint.elevation_m = number_of(*waypoint, "altSmoothed");
        point.waypoint.description = text_of(*waypoint, "description");
        point.waypoint.line = line;
        const std::string type = text_of(entry, "type");
        // Other types, ESS among them, are turn points here; the goal gets its role in read_xctsk.
        // ESS has no role of its own, so its point's name goes into the options.
        point.role = type == "TAKEOFF" ? TaskRole::takeoff : type == "SSS" ? TaskRole::start : TaskRole::turn;
        if (type == "ESS") task.options.push_back("ESS=" + point.waypoint.name);
        Zone zone;
        zone.radius_m = number_of(entry, "radius").value_or(0);
        zone.as_written = "radius=" + std::to_string(std::lround(zone.radius_m));
        // Set even when the radius is missing (then 0), because the goal line step after the loop
        // reaches into the last point's zone without testing it.
        point.zone = zone;
        task.points.push_back(std::move(point));
    }
    // The goal line's length is twice the radius, as with CUP's R1.
    if (!task.points.empty() && goal_type == "LINE") task.points.back().zone->shape = ZoneShape::line;
    if (goal != nullptr) add_options(*goal, "goal.", task.options);
    // Both are copied in full under their own prefix, so their keys cannot be confused with those
    // of the goal.
    for (const char* key : {"sss", "takeoff"}) {
        if (const json* value = member(root, key)) add_options(*value, std::string(key) + ".", task.options);
    }
    return true;
}

// Keeps the same contract as read_version1: false for a missing array, true with skips for bad
// entries.
bool read_version2(const json& root, unsigned line, Task& task, std::vector<Skip>& skipped) {
    const json* turnpoints = member(root, "t");
    if (turnpoints == nullptr || !turnpoints->is_array()) {
        skipped.push_back({line, Problem::bad_task, "no turnpoints"});
        return false;
    }
    // 1 selects the sphere and any other number WGS84; without "e" the model stays as Task sets
    // it.
    if (const auto earth = number_of(root, "e")) task.earth_model = *earth == 1 ? "FAI_SPHERE" : "WGS84";
    for (std::size_t i = 0; i < turnpoints->size(); ++i) {
        const json& entry = (*turnpoints)[i];
        const std::string where = "turnpoint " + std::to_string(i + 1);
        double longitude = 0, latitude = 0, altitude = 0, radius = 0;
        // A missing "z" reads as empty text and fails in decode_z, so it is reported in the same
        // way as a damaged one.
        if (!decode_z(text_of(entry, "z"), longitude, latitude, altitude, radius)) {
            skipped.push_back({line, Problem::bad_task, where + ": z"});
            continue;
        }
        TaskPoint point;
        point.waypoint.name = text_of(entry, "n");
        if (point.waypoint.name.empty()) {
            skipped.push_back({line, Problem::no_name, where});
            continue;
        }
        point.waypoint.latitude = latitude;
        point.waypoint.longitude = longitude;
        point.waypoint.elevation_m = altitude;
        point.waypoint.description = text_of(entry, "d");
        point.waypoint.line = line;
        const auto type = number_of(entry, "t");
        // Type 2 is the start, and 3 marks the ESS point, which stays a turn point and is named in
        // the options. A missing type gives a turn point too.
        point.role = type && *type == 2 ? TaskRole::start : TaskRole::turn;
        if (type && *type == 3) task.options.push_back("ESS=" + point.waypoint.name);
        Zone zone;
        zone.radius_m = radius;
        zone.as_written = "radius=" + std::to_string(std::lround(radius));
        point.zone = zone;
        task.points.push_back(std::move(point));
    }
    // The QR text marks no takeoff: a first point before the start is it.
    if (task.points.size() > 1 && task.points.front().role == TaskRole::turn) {
        // Without a start among the points the first one keeps its turn role, as nothing then
        // shows that it lies before the start.
        for (const TaskPoint& point : task.points) {
            if (point.role != TaskRole::start) continue;
            task.points.front().role = TaskRole::takeoff;
            break;
        }
    }
    // "g": {"t": 1} is a goal line, 2 (or none) a cylinder.
    const json* goal = member(root, "g");
    const auto goal_type = goal != nullptr ? number_of(*goal, "t") : std::nullopt;
    if (!task.points.empty() && goal_type && *goal_type == 1) task.points.back().zone->shape = ZoneShape::line;
    if (goal != nullptr) add_options(*goal, "g.", task.options);
    if (const json* start = member(root, "s")) add_options(*start, "s.", task.options);
    return true;
}

}  // namespace

TaskFile read_xctsk(std::string_view bytes) {
    TaskFile file;
    if (!depth_within(bytes, kMaxDepth)) {
        file.skipped.push_back({1, Problem::not_json, "nested too deep"});
        return file;
    }
    // The false turns exceptions off: a syntax error gives a discarded value, tested next.
    const json root = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        // Text that does not parse is not_json; valid JSON of another kind, such as an array, is
        // bad_task.
        file.skipped.push_back({1, root.is_discarded() ? Problem::not_json : Problem::bad_task, "no JSON object"});
        return file;
    }
    Task task;
    task.line = 1;
    task.kind = text_of(root, "taskType");
    const auto version = number_of(root, "version");
    // A missing version, or any number but 2, is read as version 1.
    const bool read = version && *version == 2 ? read_version2(root, 1, task, file.skipped)
                                               : read_version1(root, 1, task, file.skipped);
    if (!read) return file;
    if (task.points.empty()) {
        // Comes after the skips of the single points, so the report shows first why they were
        // dropped.
        file.skipped.push_back({1, Problem::bad_task, "no points"});
        return file;
    }
    // The last point is the goal.
    if (task.points.size() > 1) task.points.back().role = TaskRole::finish;
    file.tasks.push_back(std::move(task));
    return file;
}

}  // namespace formats
