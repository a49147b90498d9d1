// Distances through GeographicLib, and the nearest points.
#include "formats/nearest.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <numeric>

namespace formats {

// Measures geodesics on WGS84 and ranks waypoints by them. The ranking computes each distance
// once, then filters, sorts and cuts a list of indices, so the caller's points are neither copied
// nor moved.
double wgs84_distance_m(double latitude1, double longitude1, double latitude2, double longitude2) {
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(latitude1, longitude1, latitude2, longitude2, metres);
    return metres;
}

std::vector<std::size_t> nearest(const std::vector<Waypoint>& points, double latitude, double longitude,
                                 std::optional<double> radius_km, std::optional<std::size_t> max) {
    std::vector<double> distance(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        distance[i] = wgs84_distance_m(latitude, longitude, points[i].latitude, points[i].longitude);
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    // A radius of 5 keeps a point at exactly 5000 m. The negated comparison also drops a distance
    // that is NaN.
    if (radius_km) std::erase_if(order, [&](std::size_t i) { return !(distance[i] <= *radius_km * 1000); });
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return distance[a] < distance[b]; });
    // Cut only after sorting, so that the farthest go.
    if (max && order.size() > *max) order.resize(*max);
    return order;
}

}  // namespace formats
