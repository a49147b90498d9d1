// The readers of the waypoint files pilots bring: bytes in, points and
// skipped lines out. None stops at a bad line: each is reported and the
// reading goes on.
#pragma once

#include <string_view>

#include "formats/waypoint.h"

namespace formats {

enum class WaypointFormat { cup, dat, ozi, gpx };

// The format a file name's extension names (.cup, .dat, .wpt, .gpx in any
// case); false for any other name.
bool format_of_name(std::string_view name, WaypointFormat& format);

WaypointFile read_cup(std::string_view bytes);
WaypointFile read_dat(std::string_view bytes);
WaypointFile read_ozi(std::string_view bytes);
WaypointFile read_gpx(std::string_view bytes);
WaypointFile read_waypoints(WaypointFormat format, std::string_view bytes);

}  // namespace formats
