// Draws a task's observation zones. Sizes are metres on the plane of the
// track (one scale for both axes), so a cylinder of 500 m is a circle of
// 500 m at the picture's scale. The FAI sector reaches without limit; it is
// drawn as far as the planner's radius, or 10 km when none is given.
#include "task_svg.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kFaiSectorDrawn = 10000.0;  // metres
constexpr double kKeyholeCylinder = 500.0;   // metres, when the planner gives no inner radius
constexpr double kKeyholeSector = 10000.0;   // metres
constexpr double kBgaStartSector = 5000.0;   // metres, a half disc behind the start
constexpr const char* kClipId = "task-zone-area";

std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) ? value : 0.0);
    return text;
}

// The pixel at a distance along a bearing of the picture.
SvgPoint along(SvgPoint from, double bearing_deg, double pixels) {
    return {from.x + pixels * std::sin(bearing_deg * kDegree), from.y - pixels * std::cos(bearing_deg * kDegree)};
}

// The bearing from one pixel to another; nothing sensible when they meet,
// which the caller checks.
double bearing(SvgPoint from, SvgPoint to) {
    return std::fmod(std::atan2(to.x - from.x, from.y - to.y) / kDegree + 360.0, 360.0);
}

bool apart(SvgPoint a, SvgPoint b) { return std::hypot(a.x - b.x, a.y - b.y) > 1e-9; }

std::string circle(SvgPoint centre, double radius) {
    return "<circle cx=\"" + num(centre.x) + "\" cy=\"" + num(centre.y) + "\" r=\"" + num(radius) + "\"/>\n";
}

// A sector of a disc around the axis; a half-angle of 180 or more is the
// whole disc. An inner radius leaves the middle out.
std::string sector(SvgPoint centre, double axis_deg, double half_angle_deg, double radius, double inner = 0) {
    if (half_angle_deg >= 180.0 && inner <= 0) return circle(centre, radius);
    if (half_angle_deg >= 180.0) half_angle_deg = 179.99;
    const double from = axis_deg - half_angle_deg, to = axis_deg + half_angle_deg;
    const char* const large = 2 * half_angle_deg > 180.0 ? "1" : "0";
    const SvgPoint a = along(centre, from, radius), b = along(centre, to, radius);
    std::string d = "M" + num(inner > 0 ? along(centre, from, inner).x : centre.x) + "," +
                    num(inner > 0 ? along(centre, from, inner).y : centre.y) + " L" + num(a.x) + "," + num(a.y) + " A" +
                    num(radius) + "," + num(radius) + " 0 " + large + " 1 " + num(b.x) + "," + num(b.y);
    if (inner > 0) {
        const SvgPoint c = along(centre, to, inner), e = along(centre, from, inner);
        d += " L" + num(c.x) + "," + num(c.y) + " A" + num(inner) + "," + num(inner) + " 0 " + large + " 0 " +
             num(e.x) + "," + num(e.y);
    }
    return "<path d=\"" + d + " Z\"/>\n";
}

std::string zone_svg(const formats::Zone& zone, SvgPoint centre, double axis, double pixels_per_metre) {
    using formats::ZoneShape;
    const auto px = [&](double metres) { return metres * pixels_per_metre; };
    const auto or_else = [](double metres, double otherwise) { return metres > 0 ? metres : otherwise; };
    const double radius = px(zone.radius_m);
    switch (zone.shape) {
    case ZoneShape::cylinder: return radius > 0 ? circle(centre, radius) : "";
    case ZoneShape::line: {
        // Across the course, radius_m to each side.
        const SvgPoint a = along(centre, axis - 90, radius), b = along(centre, axis + 90, radius);
        return radius > 0 ? "<path d=\"M" + num(a.x) + "," + num(a.y) + " L" + num(b.x) + "," + num(b.y) + "\"/>\n"
                          : "";
    }
    case ZoneShape::sector: {
        if (radius <= 0) return "";
        const double half = zone.half_angle_deg.value_or(45.0);
        const double inner = px(zone.inner_radius_m.value_or(0.0));
        // An inner radius with an angle of its own is a second sector (a
        // keyhole's cylinder); without one it cuts the sector's middle out.
        if (zone.inner_half_angle_deg && inner > 0)
            return sector(centre, axis, *zone.inner_half_angle_deg, inner) + sector(centre, axis, half, radius);
        return sector(centre, axis, half, radius, inner);
    }
    case ZoneShape::fai_sector: return sector(centre, axis, 45.0, px(or_else(zone.radius_m, kFaiSectorDrawn)));
    case ZoneShape::symmetric_quadrant: return radius > 0 ? sector(centre, axis, 45.0, radius) : "";
    case ZoneShape::keyhole:
        return circle(centre, px(or_else(zone.inner_radius_m.value_or(0.0), kKeyholeCylinder))) +
               sector(centre, axis, zone.half_angle_deg.value_or(45.0), px(or_else(zone.radius_m, kKeyholeSector)));
    case ZoneShape::bga_start: return sector(centre, axis, 90.0, px(or_else(zone.radius_m, kBgaStartSector)));
    case ZoneShape::other: return "";
    }
    return "";
}

}  // namespace

double zone_axis_deg(const TrackFrame& frame, const std::vector<TaskPoint>& task, std::size_t k) {
    const TaskPoint& point = task[k];
    if (point.zone && point.zone->direction_deg) return *point.zone->direction_deg;
    const SvgPoint here = svg_point(frame, point.latitude, point.longitude);
    // The nearest other points before and after this one.
    const SvgPoint* previous = nullptr;
    const SvgPoint* next = nullptr;
    std::vector<SvgPoint> points;
    for (const TaskPoint& p : task) points.push_back(svg_point(frame, p.latitude, p.longitude));
    for (std::size_t i = k; i-- > 0 && previous == nullptr;)
        if (apart(points[i], here)) previous = &points[i];
    for (std::size_t i = k + 1; i < points.size() && next == nullptr; ++i)
        if (apart(points[i], here)) next = &points[i];

    if (previous == nullptr && next == nullptr) return 0.0;
    if (previous == nullptr) return std::fmod(bearing(here, *next) + 180.0, 360.0);
    if (next == nullptr) return bearing(*previous, here);
    // Away from the sum of the unit vectors towards both neighbours; at a
    // point the course passes straight through, square to it.
    const double to_previous = bearing(here, *previous) * kDegree, to_next = bearing(here, *next) * kDegree;
    const double east = std::sin(to_previous) + std::sin(to_next), north = std::cos(to_previous) + std::cos(to_next);
    if (std::hypot(east, north) < 1e-9) return std::fmod(bearing(here, *next) + 90.0, 360.0);
    return std::fmod(std::atan2(-east, -north) / kDegree + 360.0, 360.0);
}

std::string task_zones_svg(const TrackFrame& frame, const std::vector<TaskPoint>& task, const char* colour) {
    std::string zones;
    for (std::size_t k = 0; k < task.size(); ++k) {
        if (!task[k].zone) continue;
        zones += zone_svg(*task[k].zone, svg_point(frame, task[k].latitude, task[k].longitude),
                          zone_axis_deg(frame, task, k), frame.pixels_per_metre);
    }
    if (zones.empty()) return "";
    return std::string("<clipPath id=\"") + kClipId + "\"><rect x=\"" + num(frame.left) + "\" y=\"" + num(frame.top) +
           "\" width=\"" + num(frame.width) + "\" height=\"" + num(frame.height) +
           "\"/></clipPath>\n<g clip-path=\"url(#" + kClipId + ")\" fill=\"" + colour +
           "\" fill-opacity=\"0.15\" stroke=\"" + colour + "\" stroke-width=\"1.5\">\n" + zones + "</g>\n";
}
