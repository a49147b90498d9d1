// XCSoar .tsk: the <Task> element's <Point>s in order, each with its
// <Waypoint> (decimal degrees) and <ObservationZone>, read with pugixml.
// Optional start points are alternatives, not points of the course: they
// go into the options. The task's other attributes are kept as written.
#include <pugixml.hpp>

#include <string>

#include "formats/coordinates.h"
#include "formats/task.h"
#include "formats/text.h"

namespace formats {

namespace {

// An absent attribute gives nothing without reaching parse_number, so the caller decides between a
// default and leaving its field alone.
std::optional<double> number_attribute(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) return std::nullopt;
    return parse_number(attribute.value());
}

// The zone's type and attributes as the file has them, for the report.
std::string written(const pugi::xml_node& node) {
    // Joined with single blanks in file order, for example "type=Cylinder radius=500".
    std::string text;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        if (!text.empty()) text += ' ';
        text += std::string(attribute.name()) + "=" + attribute.value();
    }
    return text;
}

// Maps the type, compared in lower case, to a shape and its measures. A type not listed becomes
// ZoneShape::other, and as_written keeps the original attributes whatever the shape.
Zone read_zone(const pugi::xml_node& node) {
    Zone zone;
    const std::string type = lower(node.attribute("type").value());
    zone.radius_m = number_attribute(node, "radius").value_or(0);
    zone.inner_radius_m = number_attribute(node, "inner_radius");
    if (type == "cylinder" || type == "matcylinder") {
        zone.shape = ZoneShape::cylinder;
    } else if (type == "line") {
        zone.shape = ZoneShape::line;
        // Replaces the radius read above: a line of length 1000 is held as radius 500.
        zone.radius_m = number_attribute(node, "length").value_or(0) / 2;  // the full length
    } else if (type == "faisector") {
        zone.shape = ZoneShape::fai_sector;
        zone.half_angle_deg = 45;
    } else if (type == "keyhole" || type == "customkeyhole") {
        zone.shape = ZoneShape::keyhole;
        // The attribute is the full opening, so 90 becomes 45 to either side. Without it the half
        // angle stays as Zone sets it.
        if (const auto angle = number_attribute(node, "angle")) zone.half_angle_deg = *angle / 2;
    } else if (type == "symmetricquadrant") {
        zone.shape = ZoneShape::symmetric_quadrant;
        zone.half_angle_deg = 45;
    } else if (type == "bgastartsector") {
        zone.shape = ZoneShape::bga_start;
    } else if (type == "sector" || type == "annularsector") {
        zone.shape = ZoneShape::sector;
        const auto from = number_attribute(node, "start_radial"), to = number_attribute(node, "end_radial");
        // Both radials are needed; with one alone, neither angle nor direction is set.
        if (from && to) {
            double width = *to - *from;
            // A sector may run through north: from 350 to 10 gives -340, corrected to 20. The half
            // angle is then 10, and the middle, 350 + 10 = 360, is brought back to 0 below.
            if (width < 0) width += 360;
            zone.half_angle_deg = width / 2;
            zone.direction_deg = *from + width / 2 >= 360 ? *from + width / 2 - 360 : *from + width / 2;
        }
    } else {
        zone.shape = ZoneShape::other;
    }
    zone.as_written = written(node);
    return zone;
}

}  // namespace

// Gives at most one task. A file that is not XML or has another root ends the reading with one
// skip, whereas a bad point is skipped by itself and the rest is still read.
TaskFile read_xcsoar_task(std::string_view bytes) {
    TaskFile file;
    pugi::xml_document document;
    // pugixml parses its own copy, so bytes stays unchanged and the offsets can be turned into
    // line numbers from it.
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        file.skipped.push_back(
            {line_of_offset(bytes, static_cast<std::size_t>(parsed.offset)), Problem::not_xml, parsed.description()});
        return file;
    }
    const pugi::xml_node root = document.document_element();
    const auto line_of = [&](const pugi::xml_node& node) {
        // The node's offset in the source is counted into a line; this scans from the start of the
        // text on every call.
        return line_of_offset(bytes, static_cast<std::size_t>(node.offset_debug()));
    };
    if (std::string_view(root.name()) != "Task") {
        file.skipped.push_back({line_of(root), Problem::bad_task, std::string("<") + root.name() + ">"});
        return file;
    }
    Task task;
    // The type goes into kind and is therefore left out of the options gathered below.
    task.kind = root.attribute("type").value();
    task.line = line_of(root);
    for (const pugi::xml_attribute& attribute : root.attributes()) {
        if (std::string_view(attribute.name()) != "type")
            task.options.push_back(std::string(attribute.name()) + "=" + attribute.value());
    }
    for (const pugi::xml_node& node : root.children("Point")) {
        const unsigned line = line_of(node);
        const std::string type = node.attribute("type").value();
        const pugi::xml_node waypoint = node.child("Waypoint");
        // A missing child yields an empty pugixml node whose attributes read as empty text, so a
        // point without Waypoint or Location needs no check of its own and meets the coordinate
        // test.
        const pugi::xml_node location = waypoint.child("Location");
        const std::string lat_text = location.attribute("latitude").value();
        const std::string lon_text = location.attribute("longitude").value();
        const auto latitude = parse_number(lat_text), longitude = parse_number(lon_text);
        if (!latitude || !longitude) {
            // One skip per point: when both coordinates are bad, the latitude is the one reported.
            file.skipped.push_back(
                {line, latitude ? Problem::bad_longitude : Problem::bad_latitude, latitude ? lon_text : lat_text});
            continue;
        }
        TaskPoint point;
        point.waypoint.name = waypoint.attribute("name").value();
        if (point.waypoint.name.empty()) {
            file.skipped.push_back({line, Problem::no_name, ""});
            continue;
        }
        point.waypoint.latitude = *latitude;
        point.waypoint.longitude = *longitude;
        point.waypoint.elevation_m = number_attribute(waypoint, "altitude");
        point.waypoint.description = waypoint.attribute("comment").value();
        point.waypoint.line = line;
        // Tested after position and name, so an optional start with a bad position is skipped like
        // other points. Its name is all that is kept.
        if (type == "OptionalStart") {
            task.options.push_back("OptionalStart=" + point.waypoint.name);
            continue;
        }
        // The comparison is exact, and whatever is neither Start nor Finish counts as a turn
        // point.
        point.role = type == "Start" ? TaskRole::start : type == "Finish" ? TaskRole::finish : TaskRole::turn;
        if (const pugi::xml_node zone = node.child("ObservationZone")) point.zone = read_zone(zone);
        task.points.push_back(std::move(point));
    }
    // Also reached when the file has just optional starts, or when every point was skipped; the
    // skips already noted stay in the result.
    if (task.points.empty()) {
        file.skipped.push_back({task.line, Problem::bad_task, "no points"});
        return file;
    }
    file.tasks.push_back(std::move(task));
    return file;
}

}  // namespace formats
