// The points nearest to a place, by the distance on the WGS84 ellipsoid
// (GeographicLib's geodesic), for a selection that fits the instrument.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "formats/waypoint.h"

namespace formats {

// Metres between two points on WGS84.
double wgs84_distance_m(double latitude1, double longitude1, double latitude2, double longitude2);

// Indices of the points within radius_km of the place (all when no radius),
// nearest first (equal distances in file order), at most max of them.
std::vector<std::size_t> nearest(const std::vector<Waypoint>& points, double latitude, double longitude,
                                 std::optional<double> radius_km, std::optional<std::size_t> max);

}  // namespace formats
