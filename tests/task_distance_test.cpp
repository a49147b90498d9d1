// Task legs on the FAI sphere and on WGS84: the sphere agrees with a great
// circle written apart; a triangle agrees leg by leg with GeographicLib's
// own GeodSolve on both models, and the two models differ by what a pilot
// would notice on a 300 km triangle.
#include "formats/task_distance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/great_circle.h"

namespace {

formats::TaskPoint Point(double latitude, double longitude) {
    formats::TaskPoint point;
    point.waypoint.latitude = latitude;
    point.waypoint.longitude = longitude;
    return point;
}

TEST(SphereDistance, AgreesWithAGreatCircleWrittenApart) {
    const struct {
        double la1, lo1, la2, lo2;
    } cases[] = {
        {0, 0, 0, 1},                 // one degree of the equator
        {48.0, 9.0, 48.75, 9.85},     // a leg in the Alps' foreland
        {-33.9, 18.4, -34.2, 19.1},   // southern hemisphere
        {10.0, 179.5, 10.5, -179.5},  // across the date line
        {0, 0, 0.5, 179.7},           // nearly antipodal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.la1 << " " << c.lo1 << " " << c.la2 << " " << c.lo2);
        EXPECT_NEAR(formats::sphere_distance_m(c.la1, c.lo1, c.la2, c.lo2),
                    kxtest::sphere_distance_m(c.la1, c.lo1, c.la2, c.lo2), 0.001);
    }
    EXPECT_NEAR(formats::sphere_distance_m(0, 0, 0, 1), 6371000.0 * kxtest::kPi / 180, 1e-6);
}

TEST(TaskDistances, FewerThanTwoPointsHaveNoLegs) {
    for (const auto& points : {std::vector<formats::TaskPoint>{}, {Point(48, 9)}}) {
        const formats::TaskDistances distances = formats::task_distances(points);
        EXPECT_TRUE(distances.legs.empty());
        EXPECT_EQ(distances.sphere_total_m, 0);
        EXPECT_EQ(distances.wgs84_total_m, 0);
    }
}

#ifndef _WIN32
// GeodSolve's distance in metres between two points; `model` is empty for
// WGS84 or "-e A F" for another ellipsoid.
double GeodSolve(const std::string& model, const formats::Waypoint& a, const formats::Waypoint& b) {
    char points[160];
    std::snprintf(points, sizeof points, "%.9f %.9f %.9f %.9f", a.latitude, a.longitude, b.latitude, b.longitude);
    const std::string command = "GeodSolve " + model + " -i -p 6 --input-string '" + points + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) ADD_FAILURE() << command;
    double azimuth1 = 0, azimuth2 = 0, metres = -1;
    if (pipe != nullptr && std::fscanf(pipe, "%lf %lf %lf", &azimuth1, &azimuth2, &metres) != 3)
        ADD_FAILURE() << "no distance from: " << command;
    if (pipe != nullptr && ::pclose(pipe) != 0) ADD_FAILURE() << "failed: " << command;
    return metres;
}

TEST(TaskDistances, TriangleAgreesWithGeodSolveOnBothModels) {
    if (std::system("command -v GeodSolve >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GeodSolve (Debian geographiclib-tools) is not installed";

    // Start, two turn points and the finish on the start: about 318 km.
    const std::vector<formats::TaskPoint> triangle = {Point(48.0, 9.0), Point(48.75, 9.85), Point(48.15, 10.65),
                                                      Point(48.0, 9.0)};
    const formats::TaskDistances distances = formats::task_distances(triangle);
    ASSERT_EQ(distances.legs.size(), 3u);

    double sphere_total = 0, wgs84_total = 0;
    for (std::size_t i = 0; i < distances.legs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "leg " << i + 1);
        const double sphere = GeodSolve("-e 6371000 0", triangle[i].waypoint, triangle[i + 1].waypoint);
        const double wgs84 = GeodSolve("", triangle[i].waypoint, triangle[i + 1].waypoint);
        EXPECT_NEAR(distances.legs[i].sphere_m, sphere, 1.0);
        EXPECT_NEAR(distances.legs[i].wgs84_m, wgs84, 1.0);
        sphere_total += sphere;
        wgs84_total += wgs84;
    }
    EXPECT_NEAR(distances.sphere_total_m, sphere_total, 1.0);
    EXPECT_NEAR(distances.wgs84_total_m, wgs84_total, 1.0);

    // At 48 degrees north the ellipsoid is flatter than the sphere is round:
    // the same triangle is about 0.6 km longer on WGS84.
    const double difference = distances.wgs84_total_m - distances.sphere_total_m;
    std::printf("triangle: %.1f m on the FAI sphere, %.1f m on WGS84, difference %.1f m (%.3f %%)\n",
                distances.sphere_total_m, distances.wgs84_total_m, difference,
                100 * difference / distances.sphere_total_m);
    EXPECT_NEAR(difference, wgs84_total - sphere_total, 1.0);
    EXPECT_GT(difference, 500.0);
    EXPECT_LT(difference, 700.0);
}
#endif

}  // namespace
