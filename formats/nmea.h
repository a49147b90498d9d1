// GPS sentences for a flight's fixes, as a receiver sends them: for each
// fix an RMC (status A, speed and course from consecutive fixes, the fix's
// UTC date, empty when unknown) and a GGA (quality 1), each with its
// checksum, lines in CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/igc.h"

namespace formats {

// Radius of the FAI sphere, on which speeds and courses are measured.
constexpr double kFaiEarthRadiusM = 6371000.0;

// Great-circle distance in metres and initial course in degrees (0..360)
// from the first point to the second, on the FAI sphere.
double great_circle_m(double latitude1, double longitude1, double latitude2, double longitude2);
double initial_course_deg(double latitude1, double longitude1, double latitude2, double longitude2);

// "$" body "*hh" CR LF, hh the XOR of the body's bytes in upper-case hex.
std::string nmea_sentence(std::string_view body);

// The RMC and GGA sentences of one fix. The GGA altitude is the GNSS
// altitude, or the pressure altitude when the logger recorded none (0);
// the satellites the logger counted, else the fewest the fix needs.
std::string nmea_for_fix(const IgcFix& fix, double speed_knots, double course_deg);

// The sentences of every fix in order. Speed and course of a fix come from
// the step from the fix before it (the first fix: the step to the next);
// a step without movement keeps the course before it.
std::string nmea_for_fixes(const std::vector<IgcFix>& fixes);

// The same sentences made a fix at a time, for a flight too long to hold.
class NmeaWriter {
public:
    // The sentences that the fix completes: none for the first fix (its
    // speed and course come from the step to the second), then those of
    // the first fix and this one.
    std::string add(const IgcFix& fix);
    // The sentences of a first fix that no second one followed.
    std::string finish();

private:
    IgcFix previous_;
    bool any_ = false;
    bool first_waits_ = false;
    double course_ = 0.0;
};

}  // namespace formats
