// GPX waypoints: the <wpt> elements of the file (decimal degrees, <ele> in
// metres, <name>, <desc>, <sym>, <type>), read with pugixml.
#include <pugixml.hpp>

#include <string>

#include "formats/coordinates.h"
#include "formats/readers.h"
#include "formats/text.h"

namespace formats {

namespace {

// An element's name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    // A prefixed "gpx:wpt" has its colon at index 3, so four characters go and "wpt" is left; a
    // name without a colon stays whole.
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

// Looks at direct children alone and takes the first match, even when that one is blank. An absent
// element and an empty one both give "", so callers cannot tell them apart.
std::string child_text(const pugi::xml_node& node, std::string_view wanted) {
    for (const pugi::xml_node& child : node.children()) {
        if (local_name(child) == wanted) return std::string(trim(child.text().get()));
    }
    return "";
}

// Airfields as GPX writers mark them (GPSBabel and Garmin symbols).
bool airfield(std::string_view symbol) {
    // Lowercased first because find is case-sensitive; a substring is enough, so "Private
    // Airfield" counts too.
    const std::string text = lower(symbol);
    return text.find("airport") != std::string::npos || text.find("airfield") != std::string::npos;
}

}  // namespace

WaypointFile read_gpx(std::string_view bytes) {
    WaypointFile file;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
    // A document that fails to parse yields a single entry, at the line of the failure, and no
    // points, even if waypoints stood before it.
    if (!parsed) {
        file.skipped.push_back(
            {line_of_offset(bytes, static_cast<std::size_t>(parsed.offset)), Problem::not_xml, parsed.description()});
        return file;
    }
    const pugi::xml_node root = document.document_element();
    for (const pugi::xml_node& node : root.children()) {
        if (local_name(node) != "wpt") continue;
        const unsigned line = line_of_offset(bytes, static_cast<std::size_t>(node.offset_debug()));
        const std::string lat_text = node.attribute("lat").value(), lon_text = node.attribute("lon").value();
        const auto latitude = parse_number(lat_text);
        const auto longitude = parse_number(lon_text);
        // When both are bad, the latitude is the one reported.
        if (!latitude || !longitude) {
            file.skipped.push_back(
                {line, latitude ? Problem::bad_longitude : Problem::bad_latitude, latitude ? lon_text : lat_text});
            continue;
        }
        const std::string ele_text = child_text(node, "ele");
        const auto elevation = parse_number(ele_text);
        // Elevation is optional: a blank or absent ele does not drop the point, but text that is
        // no number does.
        if (!ele_text.empty() && !elevation) {
            file.skipped.push_back({line, Problem::bad_elevation, ele_text});
            continue;
        }
        Waypoint point;
        point.name = child_text(node, "name");
        if (point.name.empty()) {
            file.skipped.push_back({line, Problem::no_name, ""});
            continue;
        }
        point.latitude = *latitude;
        point.longitude = *longitude;
        point.elevation_m = elevation;
        point.description = child_text(node, "desc");
        // With standard_types(), style 5 becomes the letter A and style 1 the letter L.
        point.style = airfield(child_text(node, "sym")) || airfield(child_text(node, "type")) ? 5 : 1;
        point.line = line;
        file.points.push_back(std::move(point));
    }
    return file;
}

}  // namespace formats
