// A task's legs on the FAI sphere and on WGS84, both through GeographicLib's
// geodesic (the sphere is an ellipsoid without flattening).
#include "formats/task_distance.h"

#include <GeographicLib/Geodesic.hpp>

#include "formats/nearest.h"

namespace formats {

double sphere_distance_m(double latitude1, double longitude1, double latitude2, double longitude2) {
    static const GeographicLib::Geodesic fai_sphere(fai_sphere_radius_m, 0);
    double metres = 0;
    fai_sphere.Inverse(latitude1, longitude1, latitude2, longitude2, metres);
    return metres;
}

TaskDistances task_distances(const std::vector<TaskPoint>& points) {
    TaskDistances distances;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Waypoint& from = points[i - 1].waypoint;
        const Waypoint& to = points[i].waypoint;
        const Leg leg{sphere_distance_m(from.latitude, from.longitude, to.latitude, to.longitude),
                      wgs84_distance_m(from.latitude, from.longitude, to.latitude, to.longitude)};
        distances.legs.push_back(leg);
        distances.sphere_total_m += leg.sphere_m;
        distances.wgs84_total_m += leg.wgs84_m;
    }
    return distances;
}

}  // namespace formats
