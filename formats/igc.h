// IGC flight files read into values: the header lines a tool shows, the
// declared task and every fix with its UTC date and time. Malformed lines
// are skipped and counted, never fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct CivilDate {
    int year = 0, month = 0, day = 0;  // year in full; all zero when unknown
    bool known() const { return year != 0; }
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

struct IgcFix {
    CivilDate date;             // the fix's UTC date (unknown without a date line)
    int seconds_of_day = 0;     // UTC, 0..86399
    double latitude = 0.0;      // degrees, north positive
    double longitude = 0.0;     // degrees, east positive
    bool three_d = false;       // validity 'A' (3D fix) rather than 'V'
    int pressure_altitude = 0;  // metres
    int gnss_altitude = 0;      // metres, 0 when the logger had none
    int satellites = -1;        // from an SIU extension, -1 without

    int day = 0;  // days since the first fix's day (midnights crossed)

    // Seconds since 1970-01-01 00:00 UTC (without a date, days counted
    // from 1970-01-01 by day, so differences stay right).
    std::int64_t utc_seconds() const;
};

struct IgcTaskPoint {
    double latitude = 0.0, longitude = 0.0;  // degrees
    std::string text;
};

struct IgcFlight {
    std::string maker;      // the A record without its letter
    CivilDate date;         // HFDTE, either form
    int flight_of_day = 0;  // from HFDTEDATE:ddmmyy,nn; 0 when not given
    std::string pilot, glider_type, glider_id, competition_id;
    std::vector<IgcTaskPoint> task;  // C records: takeoff, start, turn points, finish, landing
    std::vector<IgcFix> fixes;
    std::size_t skipped = 0;                 // malformed lines left out
    std::vector<std::size_t> skipped_lines;  // their line numbers, from 1
};

// Reads an IGC file's text (lines ending in CR LF or LF). A B record whose
// time goes backwards has crossed midnight UTC: its date is the next day.
IgcFlight read_igc(std::string_view text);

// An IGC file read a line at a time, as read_igc reads it, for a file too
// long to hold: the fixes, and the line numbers of malformed lines, are
// kept only when asked for; each fix is at hand once its line is read.
class IgcLineReader {
public:
    explicit IgcLineReader(bool keep = false) : keep_(keep) {}
    // Reads the next line, without its line end; true when it was a fix.
    bool line(std::string_view text);
    // The fix of the last line that was one, its day counted, its date not
    // yet set (the date line may follow it).
    const IgcFix& fix() const { return fix_; }
    // What was read so far; fixes and skipped_lines only when kept.
    IgcFlight& flight() { return flight_; }
    const IgcFlight& flight() const { return flight_; }

    // An extension an I or J record declares.
    struct Extension {
        std::size_t first = 0, last = 0;  // byte positions, counted from 1 as the I record does
        std::string code;
    };

private:
    bool header(std::string_view text);
    static bool declare(std::string_view text, std::size_t first_byte, std::vector<Extension>& into);
    bool task(std::string_view text);
    std::string_view extension(std::string_view text, std::string_view code) const;
    bool fix(std::string_view text);

    IgcFlight flight_;
    IgcFix fix_;
    bool keep_;
    std::size_t number_ = 0;  // lines read
    std::vector<Extension> b_extensions_, k_extensions_;
    bool task_started_ = false;
    int previous_seconds_ = -1;
    std::int64_t day_ = 0;  // midnights crossed since the first fix
};

// True when the name ends in ".IGC" in any letter case.
bool has_igc_ending(std::string_view name);

}  // namespace formats
