// Flights for the tools: an IGC file read through the formats library and
// made into the records the decoders give for a stored file.
#include "flight_file.h"

#include <algorithm>
#include <cstdio>

#include "formats/nmea.h"
#include "pc/chunked_file.h"
#include "pc/dos.h"
#include "pc/host/printable.h"

namespace {

// Below this ground speed a glider stands or is pushed: before takeoff and
// after landing.
constexpr double kFlyingKmh = 30.0;

// Hours wrap at 100 and not at 24, so the field stays two digits wide: 45296 seconds give
// 12:34:56.
std::string clock_text(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
    return text;
}

// DDD°MM.mmmm'H in code page 437 (° is 0xF8).
std::string angle(double degrees, int width, char positive, char negative) {
    const double magnitude = degrees < 0 ? -degrees : degrees;
    // The angle is rounded once, as a whole count of ten-thousandths of a minute, and then split.
    // A carry so reaches the degrees: 47.99999999 becomes 28800000 and prints as 48 degrees
    // 00.0000, not as 47 degrees 60.0000.
    long ten_thousandths = static_cast<long>(magnitude * 600000.0 + 0.5);
    char text[32];
    // The percent sign right after \xf8 ends the hex escape; a hex digit there would be taken into
    // it.
    std::snprintf(text, sizeof text, "%*ld\xf8%02ld.%04ld'%c", width, ten_thousandths / 600000,
                  ten_thousandths % 600000 / 10000, ten_thousandths % 10000, degrees < 0 ? negative : positive);
    return text;
}

// The record of a fix, moving as the step from a to b (none without a
// step); a step without movement keeps the track before it.
StoredRecord igc_record(const formats::IgcFix& fix, const formats::IgcFix* a, const formats::IgcFix* b,
                        double previous_track) {
    StoredRecord r;
    r.fix = true;
    r.time_valid = true;
    r.hours = fix.seconds_of_day / 3600;
    r.minutes = fix.seconds_of_day / 60 % 60;
    r.seconds = fix.seconds_of_day % 60;
    r.latitude = fix.latitude;
    r.longitude = fix.longitude;
    // A pressure altitude of 0 counts as not recorded, and the climb below picks its two altitudes
    // by the same rule.
    r.altitude = fix.pressure_altitude != 0 ? fix.pressure_altitude : fix.gnss_altitude;
    // The callers pass both ends of the step or neither, so testing a is enough before b is read.
    if (a != nullptr) {
        const auto seconds = static_cast<double>(b->utc_seconds() - a->utc_seconds());
        const double metres = formats::great_circle_m(a->latitude, a->longitude, b->latitude, b->longitude);
        const int climb = (b->pressure_altitude != 0 ? b->pressure_altitude : b->gnss_altitude) -
                          (a->pressure_altitude != 0 ? a->pressure_altitude : a->gnss_altitude);
        // Two fixes with the same time, or one going back, leave speed and climb as StoredRecord
        // starts them, which also avoids a division by zero. 100 m in 4 s give 90 km/h.
        if (seconds > 0) {
            r.speed1 = r.speed2 = metres / seconds * 3.6;
            r.climb1 = r.climb2 = climb / seconds;
        }
        r.track = metres > 0 ? formats::initial_course_deg(a->latitude, a->longitude, b->latitude, b->longitude)
                             : previous_track;
    }
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "Uhr UTC %5dm %5.1fm/s %6.1fkm/h %5.1f\xf8 GNSS:%5dm  ", r.altitude,
                  r.climb1, r.speed1, r.track, fix.gnss_altitude);
    r.line = clock_text(fix.seconds_of_day) + numbers + angle(fix.latitude, 2, 'N', 'S') + ", " +
             angle(fix.longitude, 3, 'E', 'W') + "\n";
    return r;
}

}  // namespace

void IgcRecords::add(const formats::IgcFix& fix, const std::function<void(const StoredRecord&)>& out) {
    // The first fix is held back in previous_, since its own speed and track need the fix that
    // follows.
    if (!any_) {
        any_ = first_waits_ = true;
        previous_ = fix;
        return;
    }
    // The first fix moves as the step out of it.
    if (first_waits_) {
        // Both ends of the step are the same as for the second record below, so the first two
        // records carry equal speed and climb.
        const StoredRecord first = igc_record(previous_, &previous_, &fix, track_);
        track_ = first.track;
        out(first);
        first_waits_ = false;
    }
    const StoredRecord r = igc_record(fix, &previous_, &fix, track_);
    track_ = r.track;
    // Replaced after the record is made, because igc_record reads the old fix through a pointer to
    // this member.
    previous_ = fix;
    out(r);
}

void IgcRecords::finish(const std::function<void(const StoredRecord&)>& out) {
    // With a single fix there is no step, so null ends and a track of 0 go in. Without any fix
    // nothing waits and out is not called.
    if (first_waits_) out(igc_record(previous_, nullptr, nullptr, 0.0));
    // Clearing the flag keeps a second call from handing out the same record again.
    first_waits_ = false;
}

std::vector<StoredRecord> igc_records(const formats::IgcFlight& flight) {
    std::vector<StoredRecord> records;
    IgcRecords made;
    const auto keep = [&](const StoredRecord& r) { records.push_back(r); };
    for (const formats::IgcFix& fix : flight.fixes) made.add(fix, keep);
    made.finish(keep);
    return records;
}

bool each_igc_record(const std::string& path, FlightFile& flight, const std::function<void(const StoredRecord&)>& each,
                     std::string& error) {
    pc::ChunkedFile file;
    int reason = 0;
    if (!file.open(path, reason)) {
        error = pc::host::printable(path) + ": " + pc::dos::strerror(reason);
        return false;
    }
    formats::IgcLineReader reader;
    IgcRecords made;
    for (std::string_view line; file.next_line(line);) {
        // The reader takes each line, also those that hold no fix; its fix is fetched just when
        // line() reports one.
        if (reader.line(line)) made.add(reader.fix(), each);
    }
    // The loop ends the same way on a read error as at the end of the file, and error() tells the
    // two apart. Records handed to each before the error are not taken back.
    if (file.error() != 0) {
        error = pc::host::printable(path) + ": " + pc::dos::strerror(file.error());
        return false;
    }
    made.finish(each);
    const formats::IgcFlight& igc = reader.flight();
    flight.igc = true;
    flight.skipped = igc.skipped;
    flight.date = igc.date;
    // Four points are the least that leave a start and a finish once the first and last are
    // dropped; five leave a start, one turn point and a finish. With fewer than four the task
    // stays as it was.
    if (igc.task.size() >= 4) flight.task.assign(igc.task.begin() + 1, igc.task.end() - 1);
    return true;
}

bool read_flight(const std::string& path, FlightFile& flight, std::string& error) {
    // The caller's object is cleared first, so nothing of a flight read into it earlier survives,
    // even on failure.
    flight = FlightFile{};
    flight.igc = formats::has_igc_ending(path);
    if (!flight.igc) return read_stored_flight(path, flight.records, error);
    // The callback appends to flight.records while flight itself is passed along; this works
    // because each_igc_record leaves that member alone.
    return each_igc_record(
        path, flight, [&](const StoredRecord& r) { flight.records.push_back(r); }, error);
}

std::string flight_summary(const std::vector<StoredRecord>& records, const formats::CivilDate& date) {
    FlightSummary summary;
    for (const StoredRecord& r : records) summary.add(r);
    return summary.text(date);
}

void FlightSummary::add(const StoredRecord& r) {
    // Records without a fix or a valid time are passed over whole, so the next step is measured
    // from the last usable fix.
    if (!r.fix || !r.time_valid) return;
    const auto extend = [&](Stretch& stretch) {
        if (!stretch.started) {
            // The values follow the order of the fields in Stretch: started, first, last,
            // duration, metres, highest.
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
    // Once begun, the stretch also grows through slow fixes. They reach the summary when a later
    // fix is fast again and copies the stretch to landed_.
    if (flying || flying_.started) extend(flying_);
    // Landing is the last fix at flying speed: the stretch up to it.
    if (flying) landed_ = flying_;
    // Set after the extend calls, which measure from the fix before this one.
    last_fix_ = r;
    any_ = true;
}

std::string FlightSummary::text(const formats::CivilDate& date) const {
    if (!any_) return "";
    // When no fix reached flying speed, the whole recording is summarised instead.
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
