// IGC flights as the tools' records, and the one-line summary --plot gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight_file.h"
#include "flight_svg.h"
#include "formats/igc.h"
#include "support/great_circle.h"

namespace {

// Standing two seconds, flying across midnight UTC (and climbing), standing
// again; the fourth fix has no pressure altitude.
constexpr const char* kFlight =
    "HFDTE311224\r\n"
    "B2359574730000N00815000EA0050000550\r\n"
    "B2359584730000N00815000EA0050000550\r\n"
    "B2359594730030N00815000EA0051000560\r\n"
    "B0000014730090N00815040EA0000000580\r\n"
    "B0000024730120N00815080EA0053000585\r\n"
    "B0000034730121N00815080EA0053000585\r\n";

TEST(IgcRecords, SpeedClimbAndCourseFromTheStepIntoEachFix) {
    const formats::IgcFlight flight = formats::read_igc(kFlight);
    const std::vector<StoredRecord> records = igc_records(flight);
    ASSERT_EQ(records.size(), 6u);
    // The pressure altitude of each fix, except the fourth: its pressure field is 0, so the GPS
    // altitude 580 stands in.
    const int altitudes[] = {500, 500, 510, 580, 530, 530};
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const StoredRecord& r = records[i];
        EXPECT_TRUE(r.fix && r.time_valid);
        EXPECT_EQ(r.altitude, altitudes[i]);
        EXPECT_EQ(r.qfe_altitude, 0);
        // Record i describes the step from fix i - 1 to fix i. The first has no step into it and
        // takes the one to the second fix.
        const formats::IgcFix& a = flight.fixes[i == 0 ? 0 : i - 1];
        const formats::IgcFix& b = flight.fixes[i == 0 ? 1 : i];
        // The step into the fourth fix runs from 23:59:59 to 00:00:01 and must count as 2 seconds,
        // so the seconds have to go on across midnight.
        const double seconds = static_cast<double>(b.utc_seconds() - a.utc_seconds());
        const double metres = kxtest::sphere_distance_m(a.latitude, a.longitude, b.latitude, b.longitude);
        EXPECT_NEAR(r.speed1, metres / seconds * 3.6, 1e-6);
        // Into the fourth fix this is (580 - 510) / 2 = 35 m/s, into the fifth (530 - 580) / 1 =
        // -50 m/s: the change of altitude source shows up as climb and sink.
        EXPECT_NEAR(r.climb1, (altitudes[i == 0 ? 1 : i] - altitudes[i == 0 ? 0 : i - 1]) / seconds, 1e-9);
        // Two fixes on the same spot have no course between them, so the track is left unchecked
        // for the standing start.
        if (metres > 0) {
            EXPECT_NEAR(r.track, kxtest::sphere_course_deg(a.latitude, a.longitude, b.latitude, b.longitude), 1e-6);
        }
    }
    EXPECT_EQ(records[3].hours, 0);
    EXPECT_EQ(records[3].seconds, 1);
    EXPECT_EQ(records[3].line.substr(0, 16), "00:00:01Uhr UTC ");
    // The literals are split after \xf8, the degree sign in code page 437, because a hex escape
    // would also swallow the digits that follow it.
    EXPECT_NE(records[3].line.find("47\xf8"
                                   "30.0900'N,   8\xf8"
                                   "15.0400'E\n"),
              std::string::npos)
        << records[3].line;
}

TEST(FlightSummary, FromTakeoffToLandingAcrossMidnight) {
    const formats::IgcFlight flight = formats::read_igc(kFlight);
    const std::vector<StoredRecord> records = igc_records(flight);
    // Flying (30 km/h and more) from the third fix to the fifth.
    ASSERT_LT(records[1].speed1, 30);
    // These four checks pin the takeoff to the third fix and the landing to the fifth, which the
    // times and the distance expected below rest on.
    ASSERT_GE(records[2].speed1, 30);
    ASSERT_GE(records[4].speed1, 30);
    ASSERT_LT(records[5].speed1, 30);
    double metres = 0;
    // Only the steps between takeoff and landing count: third to fourth fix and fourth to fifth.
    // The step into the takeoff fix is left out.
    for (int i = 3; i <= 4; ++i) {
        metres += kxtest::sphere_distance_m(flight.fixes[i - 1].latitude, flight.fixes[i - 1].longitude,
                                            flight.fixes[i].latitude, flight.fixes[i].longitude);
    }
    char distance[32];
    std::snprintf(distance, sizeof distance, "%.1f km", metres / 1000);
    // From 23:59:59 to 00:00:02 is 3 seconds in the air, dated by the day of takeoff. The highest
    // altitude is the fourth fix's 580 m from GPS.
    EXPECT_EQ(flight_summary(records, flight.date),
              "31.12.2024, takeoff 23:59:59, landing 00:00:02, 0:00:03 in the air, highest 580 m, " +
                  std::string(distance) + " along the track");
    // An empty date drops out together with its comma, while a flight without records gives no
    // summary at all, even with a date.
    EXPECT_EQ(flight_summary(records, {}).substr(0, 8), "takeoff ");
    EXPECT_EQ(flight_summary({}, flight.date), "");
}

TEST(FlightSummary, IsThePicturesLastLine) {
    const std::vector<StoredRecord> records = igc_records(formats::read_igc(kFlight));
    // The markup characters in the text must come out escaped, and its element must directly
    // precede the closing svg tag.
    const std::string svg = flight_svg(records, "T.IGC", "a <summary> & more");
    EXPECT_NE(svg.find(">a &lt;summary&gt; &amp; more</text>\n</svg>\n"), std::string::npos)
        << svg.substr(svg.size() - 200);
    EXPECT_EQ(flight_svg(records, "T.IGC").find("summary"), std::string::npos);
}

}  // namespace
