// Distances and courses on the FAI sphere for tests, written apart from the
// program's haversine: the central angle in Vincenty's form and the initial
// bearing.
#pragma once

#include <cmath>

namespace kxtest {

constexpr double kPi = 3.14159265358979323846;

inline double radians(double degrees) { return degrees * kPi / 180.0; }

inline double sphere_distance_m(double la1, double lo1, double la2, double lo2) {
    const double p1 = radians(la1), p2 = radians(la2), dl = radians(lo2 - lo1);
    const double x = std::cos(p2) * std::sin(dl);
    const double y = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    const double z = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
    return 6371000.0 * std::atan2(std::hypot(x, y), z);
}

inline double sphere_course_deg(double la1, double lo1, double la2, double lo2) {
    const double p1 = radians(la1), p2 = radians(la2), dl = radians(lo2 - lo1);
    const double c = std::atan2(std::sin(dl) * std::cos(p2),
                                std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
    return std::fmod(c * 180.0 / kPi + 360.0, 360.0);
}

}  // namespace kxtest
