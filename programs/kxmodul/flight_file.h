// A flight for the command-line tools, from a stored flight-data file or
// an IGC file (by its ending .IGC, any letter case), as records; and the
// summary --plot gives of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/igc.h"
#include "stored_flight.h"

// The records of an IGC flight: one per fix, with speed, course and climb
// from the step into it (the first fix: the step out of it), the pressure
// altitude (the GNSS altitude where the logger recorded no pressure), no
// QFE altitude (IGC has none), and a text line for --decode that also
// shows the GNSS altitude.
std::vector<StoredRecord> igc_records(const formats::IgcFlight& flight);

// The same records made a fix at a time, for a flight too long to hold:
// each handed to out once the fix after it is known.
class IgcRecords {
public:
    // The records that the fix completes: none for the first fix (it moves
    // as the step to the second), then the first one's and this one's.
    void add(const formats::IgcFix& fix, const std::function<void(const StoredRecord&)>& out);
    // The record of a first fix that no second one followed.
    void finish(const std::function<void(const StoredRecord&)>& out);

private:
    formats::IgcFix previous_;
    bool any_ = false;
    bool first_waits_ = false;
    double track_ = 0.0;  // of the last record made
};

// What the tools read of a flight file.
struct FlightFile {
    std::vector<StoredRecord> records;
    bool igc = false;
    std::size_t skipped = 0;  // malformed lines of an IGC file
    formats::CivilDate date;  // an IGC file's date line; unknown for a stored file
    // An IGC file's declared task: start, turn points and finish (the C
    // records without takeoff and landing).
    std::vector<formats::IgcTaskPoint> task;
};

// The flight in the file at a host path; false with the reason in error
// when it cannot be read.
bool read_flight(const std::string& path, FlightFile& flight, std::string& error);

// The records of the IGC file at a host path handed to each as they are
// read, a chunk of the file at a time; the rest of flight (skipped lines,
// date, task) filled at the end. False with the reason in error when it
// cannot be read.
bool each_igc_record(const std::string& path, FlightFile& flight, const std::function<void(const StoredRecord&)>& each,
                     std::string& error);

// A flight in one line: the date (when known), takeoff and landing time
// (the first and the last fix at 30 km/h or more over ground, else the
// first and the last fix), the duration between them, the highest
// altitude, and the distance flown along the track between them, on the
// FAI sphere.
std::string flight_summary(const std::vector<StoredRecord>& records, const formats::CivilDate& date);

// The same summary gathered a record at a time, for a flight too long to
// hold.
class FlightSummary {
public:
    void add(const StoredRecord& r);
    std::string text(const formats::CivilDate& date) const;

private:
    // The flight from one fix on: its duration, distance and highest
    // altitude up to the last fix counted.
    struct Stretch {
        bool started = false;
        int first = 0, last = 0;  // seconds of the day
        long duration = 0;
        double metres = 0;
        int highest = 0;
    };
    Stretch all_;     // from the first fix to the last
    Stretch flying_;  // from the first fix at flying speed on
    Stretch landed_;  // flying_ up to its last fix at flying speed
    StoredRecord last_fix_;
    bool any_ = false;
};
