// The NMEA writer: checksums, valid fixes, the UTC date across midnight,
// speed and course against values computed here on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/igc.h"
#include "formats/nmea.h"
#include "support/great_circle.h"

namespace {

// Keeps empty pieces, so the index of a field stays true when fields before it are blank: "a,,b"
// gives "a", "" and "b". The rest after the last separator is always added, so a text that ends in
// the separator yields a final empty piece.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1)
        parts.push_back(text.substr(at, end - at));
    parts.push_back(text.substr(at));
    return parts;
}

// The sentences' fields, each sentence's checksum checked on the way.
std::vector<std::vector<std::string>> sentences(const std::string& nmea) {
    std::vector<std::vector<std::string>> result;
    for (std::string line : split(nmea, '\n')) {
        // The last sentence ends in a newline too, which leaves an empty piece behind it.
        if (line.empty()) continue;
        EXPECT_EQ(line.back(), '\r');
        line.pop_back();
        EXPECT_EQ(line[0], '$');
        const std::size_t star = line.rfind('*');
        // With the carriage return gone, exactly two checksum digits may follow the star.
        EXPECT_EQ(star, line.size() - 3) << line;
        unsigned sum = 0;
        // The checksum is the XOR of the characters between '$' and '*', both left out.
        for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
        EXPECT_EQ(std::strtoul(line.substr(star + 1).c_str(), nullptr, 16), sum) << line;
        EXPECT_EQ(line.substr(star + 1).find_first_of("abcdef"), std::string::npos);
        // Field 0 is the sentence's name without the '$'; the checksum is no field.
        result.push_back(split(line.substr(1, star - 1), ','));
    }
    return result;
}

// The leading degree_digits are whole degrees and the rest is minutes: "4807.038" with 2 digits is
// 48 + 7.038 / 60 = 48.1173. Longitudes need 3. South and west come out negative.
double degrees_of(const std::string& value, const std::string& hemisphere, int degree_digits) {
    const double degrees = std::stod(value.substr(0, degree_digits)) + std::stod(value.substr(degree_digits)) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
}

double distance_m(double la1, double lo1, double la2, double lo2) {
    return kxtest::sphere_distance_m(la1, lo1, la2, lo2);
}
double course_deg(double la1, double lo1, double la2, double lo2) {
    return kxtest::sphere_course_deg(la1, lo1, la2, lo2);
}

TEST(NmeaWriter, ChecksumOfTheTextbookSentence) {
    EXPECT_EQ(formats::nmea_sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
}

// A flight south-west of the equator and the date line's far side, across
// midnight UTC into a new year, with a turn and a standstill.
constexpr const char* kMidnightFlight =
    "AXKX001\r\n"
    "HFDTEDATE:311224,01\r\n"
    "B2359583345500S07030000WA0120000850\r\n"
    "B2359593345450S07030010WA0120100851\r\n"
    "B0000003345400S07030020WA0120200000\r\n"
    "B0000023345400S07030060WA0120300853\r\n"
    "B0000033345400S07030060WA0120300853\r\n"
    "B0000043345420S07030060WA0120300853\r\n";

TEST(NmeaWriter, EveryFixValidWithItsDateSpeedAndCourse) {
    const formats::IgcFlight flight = formats::read_igc(kMidnightFlight);
    ASSERT_EQ(flight.fixes.size(), 6u);
    const auto all = sentences(formats::nmea_for_fixes(flight.fixes));
    // Two sentences per fix, RMC before GGA: fix i has them at 2 * i and 2 * i + 1.
    ASSERT_EQ(all.size(), 12u);
    // The header gives only the first day; the step from 23:59:59 back to 00:00:00 has to move the
    // date on, here over the year's end as well.
    const char* dates[] = {"311224", "311224", "010125", "010125", "010125", "010125"};
    const char* times[] = {"235958.00", "235959.00", "000000.00", "000002.00", "000003.00", "000004.00"};
    const int altitudes[] = {850, 851, 1202, 853, 853, 853};  // the pressure altitude where GNSS has none
    // Only a placeholder: the first step moves, so a real course replaces it before the standstill
    // reads it.
    double previous_course = -1;
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("fix " + std::to_string(i));
        const auto& rmc = all[2 * i];
        const auto& gga = all[2 * i + 1];
        ASSERT_EQ(rmc.size(), 13u);
        EXPECT_EQ(rmc[0], "GPRMC");
        EXPECT_EQ(rmc[1], times[i]);
        EXPECT_EQ(rmc[2], "A");
        EXPECT_EQ(rmc[9], dates[i]);
        EXPECT_EQ(rmc[12], "A");
        const formats::IgcFix& fix = flight.fixes[i];
        // Four decimals of a minute round by at most 0.00005 minute, about 8.3e-7 degree, which
        // stays inside the tolerance.
        EXPECT_NEAR(degrees_of(rmc[3], rmc[4], 2), fix.latitude, 1e-6);
        EXPECT_NEAR(degrees_of(rmc[5], rmc[6], 3), fix.longitude, 1e-6);
        // The step into the fix (the first: the step out of it).
        const formats::IgcFix& a = flight.fixes[i == 0 ? 0 : i - 1];
        const formats::IgcFix& b = flight.fixes[i == 0 ? 1 : i];
        // The difference has to count the date: from 23:59:59 to 00:00:00 it is 1 s, and 2 s for
        // the step after that.
        const double seconds = static_cast<double>(b.utc_seconds() - a.utc_seconds());
        const double metres = distance_m(a.latitude, a.longitude, b.latitude, b.longitude);
        // Metres per second to knots. The last step is 0.020 minute of latitude, about 37 m in 1 s
        // or 72 knots. The field has one decimal, so rounding takes up to 0.05 of the tolerance.
        EXPECT_NEAR(std::stod(rmc[7]), metres / seconds * 3600.0 / 1852.0, 0.051);
        // Two equal positions have no course, so the last one is carried on, as for fix 4.
        const double course =
            metres > 0 ? course_deg(a.latitude, a.longitude, b.latitude, b.longitude) : previous_course;
        EXPECT_NEAR(std::stod(rmc[8]), course, 0.051);
        previous_course = course;

        ASSERT_EQ(gga.size(), 15u);
        EXPECT_EQ(gga[0], "GPGGA");
        EXPECT_EQ(gga[1], times[i]);
        // GGA has no status field before the position, so its latitude and longitude stand one
        // place earlier than in RMC.
        EXPECT_EQ(gga[2], rmc[3]);
        EXPECT_EQ(gga[4], rmc[5]);
        EXPECT_EQ(gga[6], "1");
        EXPECT_EQ(gga[7], "04");  // a 3D fix has four satellites at least
        EXPECT_EQ(std::stod(gga[9]), altitudes[i]);
        EXPECT_EQ(gga[10], "M");
    }
    // The standstill keeps the course of the step before it.
    EXPECT_EQ(all[8][7], "0.0");
    // Entries 8 and 6 are the RMC sentences of fixes 4 and 3; the course must match as text, not
    // just within the tolerance.
    EXPECT_EQ(all[8][8], all[6][8]);
}

// 0.9999999999 degree is 59.999999994 minutes, which four decimals round to 60.0000. The carry has
// to reach the degrees: 4800.0000, not 4760.0000.
TEST(NmeaWriter, MinutesRoundUpIntoTheNextDegree) {
    formats::IgcFix fix;
    fix.date = {2024, 7, 12};
    fix.latitude = 47.9999999999;
    fix.longitude = -7.9999999999;
    const auto rmc = sentences(formats::nmea_for_fix(fix, 0, 0))[0];
    EXPECT_EQ(rmc[3], "4800.0000");
    EXPECT_EQ(rmc[5], "00800.0000");
    EXPECT_EQ(rmc[6], "W");
}

// Without a date header the field is blank but keeps its place between the commas, so index 9
// still finds it.
TEST(NmeaWriter, AnUnknownDateLeavesTheFieldEmpty) {
    const formats::IgcFlight flight = formats::read_igc("B1200004730000N00815000EA0120000800\n");
    ASSERT_EQ(flight.fixes.size(), 1u);
    const auto rmc = sentences(formats::nmea_for_fixes(flight.fixes))[0];
    EXPECT_EQ(rmc[9], "");
}

TEST(NmeaWriter, SatellitesFromTheLoggerWhenItRecordedThem) {
    const formats::IgcFlight flight =
        formats::read_igc("HFDTE120724\nI013637SIU\nB1200004730000N00815000EA012000080007\n");
    ASSERT_EQ(flight.fixes.size(), 1u);
    const auto gga = sentences(formats::nmea_for_fixes(flight.fixes))[1];
    EXPECT_EQ(gga[7], "07");
}

}  // namespace
