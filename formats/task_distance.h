// The length of a task's legs on the two earth models planners use: the FAI
// sphere (radius 6371 km) and the WGS84 ellipsoid (GeographicLib's geodesic).
#pragma once

#include <vector>

#include "formats/task.h"

namespace formats {

inline constexpr double fai_sphere_radius_m = 6371000.0;

struct Leg {
    double sphere_m = 0;  // great circle on the FAI sphere
    double wgs84_m = 0;   // geodesic on WGS84
};

struct TaskDistances {
    std::vector<Leg> legs;  // legs[i] from points[i] to points[i + 1]
    double sphere_total_m = 0;
    double wgs84_total_m = 0;
};

// Metres between two points on the FAI sphere.
double sphere_distance_m(double latitude1, double longitude1, double latitude2, double longitude2);

// The legs between consecutive points as given (the caller leaves out
// takeoff and landing when they are not part of the measured task).
TaskDistances task_distances(const std::vector<TaskPoint>& points);

}  // namespace formats
