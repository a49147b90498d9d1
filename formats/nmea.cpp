// The NMEA writer of a flight: the sentences a GPS receiver would have sent.
#include "nmea.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace formats {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKnotsPerMs = 3600.0 / 1852.0;

double radians(double degrees) { return degrees * kPi / 180.0; }

// DDMM.mmmm,N or DDDMM.mmmm,E; minutes rounded so that 60.0000 never shows.
std::string angle(double degrees, int degree_digits, char positive, char negative) {
    const double magnitude = std::fabs(degrees);
    long ten_thousandths = std::lround(magnitude * 60.0 * 10000.0);
    const long whole = ten_thousandths / (60L * 10000L);
    const long minutes = ten_thousandths % (60L * 10000L);
    char text[32];
    std::snprintf(text, sizeof text, "%0*ld%02ld.%04ld,%c", degree_digits, whole, minutes / 10000, minutes % 10000,
                  degrees < 0 ? negative : positive);
    return text;
}

}  // namespace

double great_circle_m(double latitude1, double longitude1, double latitude2, double longitude2) {
    // Haversine: well conditioned for the few metres between consecutive fixes.
    const double phi1 = radians(latitude1), phi2 = radians(latitude2);
    const double dphi = phi2 - phi1, dlambda = radians(longitude2 - longitude1);
    const double a = std::sin(dphi / 2) * std::sin(dphi / 2) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(dlambda / 2) * std::sin(dlambda / 2);
    return 2 * kFaiEarthRadiusM * std::asin(std::sqrt(std::fmin(1.0, a)));
}

double initial_course_deg(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double phi1 = radians(latitude1), phi2 = radians(latitude2), dlambda = radians(longitude2 - longitude1);
    const double y = std::sin(dlambda) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda);
    const double course = std::atan2(y, x) * 180.0 / kPi;
    return course < 0 ? course + 360.0 : course;
}

std::string nmea_sentence(std::string_view body) {
    unsigned checksum = 0;
    for (const char c : body) checksum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
    return "$" + std::string(body) + tail;
}

std::string nmea_for_fix(const IgcFix& fix, double speed_knots, double course_deg) {
    char time[48], date[48], numbers[64];
    std::snprintf(time, sizeof time, "%02d%02d%02d.00", fix.seconds_of_day / 3600, fix.seconds_of_day / 60 % 60,
                  fix.seconds_of_day % 60);
    // A fix of unknown date (an IGC file without a date line) leaves the
    // field empty, as a receiver does before it knows the date.
    date[0] = '\0';
    if (fix.date.known())
        std::snprintf(date, sizeof date, "%02d%02d%02d", fix.date.day, fix.date.month, fix.date.year % 100);
    const std::string position = angle(fix.latitude, 2, 'N', 'S') + "," + angle(fix.longitude, 3, 'E', 'W');
    course_deg = std::fmod(course_deg, 360.0);
    if (course_deg < 0) course_deg += 360.0;
    std::snprintf(numbers, sizeof numbers, "%.1f,%.1f", speed_knots, course_deg);
    std::string out =
        nmea_sentence(std::string("GPRMC,") + time + ",A," + position + "," + numbers + "," + date + ",,,A");
    const int metres = fix.gnss_altitude != 0 ? fix.gnss_altitude : fix.pressure_altitude;
    // Without the logger's count, the fewest satellites the fix proves: four
    // for a 3D fix, three for a 2D one. Readers such as gpsd take a fix of
    // no satellites for no fix at all.
    const int satellites = fix.satellites >= 0 ? fix.satellites % 100 : fix.three_d ? 4 : 3;
    std::snprintf(numbers, sizeof numbers, ",1,%02d,,%d.0,M,,M,,", satellites, metres);
    out += nmea_sentence(std::string("GPGGA,") + time + "," + position + numbers);
    return out;
}

std::string nmea_for_fixes(const std::vector<IgcFix>& fixes) {
    NmeaWriter writer;
    std::string out;
    for (const IgcFix& fix : fixes) out += writer.add(fix);
    return out + writer.finish();
}

std::string NmeaWriter::add(const IgcFix& fix) {
    if (!any_) {
        any_ = first_waits_ = true;
        previous_ = fix;
        return "";
    }
    double speed = 0.0;
    const double metres = great_circle_m(previous_.latitude, previous_.longitude, fix.latitude, fix.longitude);
    const auto seconds = fix.utc_seconds() - previous_.utc_seconds();
    if (seconds > 0) speed = metres / static_cast<double>(seconds) * kKnotsPerMs;
    if (metres > 0) course_ = initial_course_deg(previous_.latitude, previous_.longitude, fix.latitude, fix.longitude);
    std::string out;
    // The first fix moves as the step out of it.
    if (first_waits_) out = nmea_for_fix(previous_, speed, course_);
    first_waits_ = false;
    previous_ = fix;
    return out + nmea_for_fix(fix, speed, course_);
}

std::string NmeaWriter::finish() {
    if (!first_waits_) return "";
    first_waits_ = false;
    return nmea_for_fix(previous_, 0.0, course_);
}

}  // namespace formats
