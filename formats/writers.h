// Waypoints written for other gliding programs: a CUP file (current
// 14-column layout) or a GPX 1.1 file.
#pragma once

#include <string>
#include <vector>

#include "formats/waypoint.h"

namespace formats {

std::string cup_text(const std::vector<Waypoint>& points);
std::string gpx_text(const std::vector<Waypoint>& points);

}  // namespace formats
