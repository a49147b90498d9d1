// Flights for the tools: an IGC file read through the formats library and
// made into the records the decoders give for a stored file.
#include "flight_file.h"

#include <algorithm>
#include <cstdio>

#include "formats/nmea.h"

namespace {

// Below this ground speed a glider stands or is pushed: before takeoff and
// after landing.
constexpr double kFlyingKmh = 30.0;

std::string clock_text(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
    return text;
}

// DDD°MM.mmmm'H in code page 437 (° is 0xF8).
std::string angle(double degrees, int width, char positive, char negative) {
    const double magnitude = degrees < 0 ? -degrees : degrees;
    long ten_thousandths = static_cast<long>(magnitude * 600000.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%*ld\xf8%02ld.%04ld'%c", width, ten_thousandths / 600000,
                  ten_thousandths % 600000 / 10000, ten_thousandths % 10000, degrees < 0 ? negative : positive);
    return text;
}

}  // namespace

std::vector<StoredRecord> igc_records(const formats::IgcFlight& flight) {
    std::vector<StoredRecord> records;
    const auto& fixes = flight.fixes;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        const formats::IgcFix& fix = fixes[i];
        StoredRecord r;
        r.fix = true;
        r.time_valid = true;
        r.hours = fix.seconds_of_day / 3600;
        r.minutes = fix.seconds_of_day / 60 % 60;
        r.seconds = fix.seconds_of_day % 60;
        r.latitude = fix.latitude;
        r.longitude = fix.longitude;
        r.altitude = fix.pressure_altitude != 0 ? fix.pressure_altitude : fix.gnss_altitude;
        if (fixes.size() > 1) {
            const formats::IgcFix& a = fixes[i > 0 ? i - 1 : 0];
            const formats::IgcFix& b = fixes[i > 0 ? i : 1];
            const auto seconds = static_cast<double>(b.utc_seconds() - a.utc_seconds());
            const double metres = formats::great_circle_m(a.latitude, a.longitude, b.latitude, b.longitude);
            const int climb = (b.pressure_altitude != 0 ? b.pressure_altitude : b.gnss_altitude) -
                              (a.pressure_altitude != 0 ? a.pressure_altitude : a.gnss_altitude);
            if (seconds > 0) {
                r.speed1 = r.speed2 = metres / seconds * 3.6;
                r.climb1 = r.climb2 = climb / seconds;
            }
            r.track = metres > 0 ? formats::initial_course_deg(a.latitude, a.longitude, b.latitude, b.longitude)
                                 : (records.empty() ? 0.0 : records.back().track);
        }
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "Uhr UTC %5dm %5.1fm/s %6.1fkm/h %5.1f\xf8 GNSS:%5dm  ", r.altitude,
                      r.climb1, r.speed1, r.track, fix.gnss_altitude);
        r.line = clock_text(fix.seconds_of_day) + numbers + angle(fix.latitude, 2, 'N', 'S') + ", " +
                 angle(fix.longitude, 3, 'E', 'W') + "\n";
        records.push_back(std::move(r));
    }
    return records;
}

bool read_flight(const std::string& path, FlightFile& flight, std::string& error) {
    flight = FlightFile{};
    flight.igc = formats::has_igc_ending(path);
    if (!flight.igc) return read_stored_flight(path, flight.records, error);
    std::string text;
    if (!read_whole_file(path, text, error)) return false;
    const formats::IgcFlight igc = formats::read_igc(text);
    flight.skipped = igc.skipped;
    flight.date = igc.date;
    flight.records = igc_records(igc);
    if (igc.task.size() >= 4) flight.task.assign(igc.task.begin() + 1, igc.task.end() - 1);
    return true;
}

std::string flight_summary(const std::vector<StoredRecord>& records, const formats::CivilDate& date) {
    FlightSummary summary;
    for (const StoredRecord& r : records) summary.add(r);
    return summary.text(date);
}

void FlightSummary::add(const StoredRecord& r) {
    if (!r.fix || !r.time_valid) return;
    const auto extend = [&](Stretch& stretch) {
        if (!stretch.started) {
            stretch = {true, seconds_of_day(r), seconds_of_day(r), 0, 0.0, r.altitude};
            return;
        }
        // Across midnight as often as it is crossed.
        stretch.duration += (seconds_of_day(r) - seconds_of_day(last_fix_) + 86400) % 86400;
        stretch.metres += formats::great_circle_m(last_fix_.latitude, last_fix_.longitude, r.latitude, r.longitude);
        stretch.highest = std::max(stretch.highest, r.altitude);
        stretch.last = seconds_of_day(r);
    };
    extend(all_);
    const bool flying = r.speed1 >= kFlyingKmh;
    if (flying || flying_.started) extend(flying_);
    // Landing is the last fix at flying speed: the stretch up to it.
    if (flying) landed_ = flying_;
    last_fix_ = r;
    any_ = true;
}

std::string FlightSummary::text(const formats::CivilDate& date) const {
    if (!any_) return "";
    const Stretch& s = landed_.started ? landed_ : all_;
    char text[200];
    char day[32] = "";
    if (date.known()) std::snprintf(day, sizeof day, "%02d.%02d.%04d, ", date.day, date.month, date.year);
    std::snprintf(text, sizeof text,
                  "%stakeoff %s, landing %s, %ld:%02ld:%02ld in the air, highest %d m, %.1f km along the track", day,
                  clock_text(s.first).c_str(), clock_text(s.last).c_str(), s.duration / 3600, s.duration / 60 % 60,
                  s.duration % 60, s.highest, s.metres / 1000.0);
    return text;
}
