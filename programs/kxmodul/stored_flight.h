// A stored flight-data file read for the command-line tools, a chunk at a
// time: every complete record found by the program's own record search and
// decoded as the program decodes it, with its text line as the page
// display shows it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/chunked_file.h"

struct StoredRecord {
    char type = 'G';          // 'G' or 'R'
    bool fix = false;         // the record carries a GPS fix
    bool time_valid = false;  // BCD digits, at most 23:59:59
    int hours = 0, minutes = 0, seconds = 0, tenths = 0;
    double latitude = 0.0;              // degrees, north positive
    double longitude = 0.0;             // degrees, east positive
    int altitude = 0;                   // metres
    int qfe_altitude = 0;               // metres
    double climb1 = 0.0, climb2 = 0.0;  // m/s
    double speed1 = 0.0, speed2 = 0.0;  // km/h
    double track = 0.0;                 // degrees
    bool circling = false;              // mode flag
    bool turn = false;                  // turn flag
    bool turn_left = false;
    std::string line;  // the display's text line(s), code page 437, ending in a line feed
};

// Seconds since midnight of a record's time.
inline int seconds_of_day(const StoredRecord& r) { return r.hours * 3600 + r.minutes * 60 + r.seconds; }

// The largest file the tools read whole (an IGC file for --decode and
// --plot, another program's waypoint file; stored flight-data files are
// read a chunk at a time, whatever their size): a capture run ends at
// 1 MiB, and 16 MiB are some 97 hours of records at one a second.
constexpr std::size_t kStoredFileLimit = 16u << 20;

// The bytes of the regular file at a host path, at most kStoredFileLimit;
// false with the reason in error ("PATH: reason").
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

// A read stream over bytes read with read_whole_file (which must outlive
// it); null with the reason in error.
std::FILE* open_in_memory(std::string& bytes, const std::string& path, std::string& error);

// The bytes of a stored record.
constexpr std::size_t kStoredRecordBytes = 48;

// The complete records of a stored file in order, each as the program's
// reading step gives it; the file is read in chunks of the given size
// (never fewer than the bytes the record search looks at).
class StoredFlightReader {
public:
    explicit StoredFlightReader(std::size_t chunk = 1u << 16);
    // False with the reason in error ("PATH: reason").
    bool open(const std::string& path, std::string& error);
    // The next record; false at the end of the file, or on a read error
    // (then error() tells it).
    bool next(char (&record)[kStoredRecordBytes]);
    const std::string& error() const { return error_; }

private:
    pc::ChunkedFile file_;
    std::string path_, error_;
};

// A record as the reading step gave it, decoded; with its display line
// when line is true (the line costs most of the decoding).
StoredRecord decode_record(const char (&raw)[kStoredRecordBytes], bool line);

// The records of the file at a host path; false with the reason in error
// when it cannot be read.
bool read_stored_flight(const std::string& path, std::vector<StoredRecord>& records, std::string& error);
