// The IGC reader: fixed-column records checked byte by byte, so that a
// line with a stray byte is left out whole instead of read half right.
#include "igc.h"

#include <cctype>
#include <optional>

namespace formats {
namespace {

// Bytes 1..35 of a B record without extensions.
constexpr std::size_t kBRecordLength = 35;
// Bytes 1..7 of a K record: the letter and the time.
constexpr std::size_t kKRecordLength = 7;

// Whether text[at, at + length) is there and every byte of it a digit.
bool all_digits(std::string_view text, std::size_t at, std::size_t length) {
    // The bounds test comes first so that the loop never reads past the text. An empty field is
    // refused, which keeps digits() from returning 0 for nothing.
    if (at + length > text.size() || length == 0) return false;
    for (std::size_t i = at; i < at + length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The number in text[at, at + length) when every byte is a digit; at most
// nine digits, so that it fits an int (longer is no field of ours).
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t length) {
    // The largest accepted value, 999999999, is below the int limit of 2147483647, so the sum
    // below cannot overflow.
    if (length > 9 || !all_digits(text, at, length)) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// An altitude field of five bytes: digits, or a minus and four digits.
std::optional<int> altitude(std::string_view text, std::size_t at) {
    if (at + 5 > text.size()) return std::nullopt;
    // digits() takes no sign, so the minus is handled here: "-0012" reads the four digits after it
    // and gives -12.
    if (text[at] == '-') {
        const auto value = digits(text, at + 1, 4);
        if (!value) return std::nullopt;
        return -*value;
    }
    return digits(text, at, 5);
}

// DDMMmmm or DDDMMmmm followed by the hemisphere letter; extra holds more
// decimals of the minutes (LAD/LOD) as text, possibly empty.
std::optional<double> coordinate(std::string_view text, std::size_t at, std::size_t degree_digits, char positive,
                                 char negative, std::string_view extra) {
    // "5206343N" gives 52 degrees and 6343 thousandths of a minute, so 52 + 6.343 / 60, about
    // 52.10572.
    const auto degrees = digits(text, at, degree_digits);
    const auto minutes = digits(text, at + degree_digits, 5);
    // Minutes are still in thousandths here, so 60000 stands for a full 60 minutes.
    if (!degrees || !minutes || *minutes >= 60000) return std::nullopt;
    const std::size_t hemisphere = at + degree_digits + 5;
    if (hemisphere >= text.size() || (text[hemisphere] != positive && text[hemisphere] != negative))
        return std::nullopt;
    double minute_value = *minutes / 1000.0;
    if (!extra.empty()) {
        const auto more = digits(extra, 0, extra.size());
        if (!more) return std::nullopt;
        // The extra digits continue after the third decimal: "12" makes the scale 100000 and adds
        // 0.00012, turning 6.343 minutes into 6.34312.
        double scale = 1000.0;
        for (std::size_t i = 0; i < extra.size(); ++i) scale *= 10.0;
        minute_value += *more / scale;
    }
    const double value = *degrees + minute_value / 60.0;
    // Tested after the minutes are added, so exactly 90 or 180 degrees passes and anything beyond
    // does not.
    if (value > (degree_digits == 2 ? 90.0 : 180.0)) return std::nullopt;
    // The sign goes on last, because the minutes add to the size of the angle in both hemispheres.
    return text[hemisphere] == negative ? -value : value;
}

// DDMMYY; years 80 to 99 are 1980 to 1999.
std::optional<CivilDate> date_of(std::string_view text) {
    const auto day = digits(text, 0, 2), month = digits(text, 2, 2), yy = digits(text, 4, 2);
    if (text.size() != 6 || !day || !month || !yy) return std::nullopt;
    CivilDate date{*yy >= 80 ? 1900 + *yy : 2000 + *yy, *month, *day};
    if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
    // Catches days the month does not have: 31 February 1999 converts to a day count that comes
    // back as 3 March, and 3 is not 31.
    if (civil_from_days(days_from_civil(date)).day != *day) return std::nullopt;
    return date;
}

// An I or J record: Inn then nn times start byte, end byte, three-letter
// code, the first starting at first_byte and each after the one before.
std::optional<std::vector<IgcLineReader::Extension>> extensions(std::string_view line, std::size_t first_byte) {
    const auto count = digits(line, 1, 2);
    // The length must match the count exactly: "I013638FXA" declares one extension and has 3 + 7
    // bytes. A count of 00 is valid and gives an empty list.
    if (!count || line.size() != 3 + 7 * static_cast<std::size_t>(*count)) return std::nullopt;
    std::vector<IgcLineReader::Extension> result;
    std::size_t next = first_byte;
    for (int i = 0; i < *count; ++i) {
        const std::size_t at = 3 + 7 * static_cast<std::size_t>(i);
        const auto first = digits(line, at, 2), last = digits(line, at + 2, 2);
        // Extensions must follow one another without gaps or overlaps. fix() relies on this when
        // it takes the end of the last one as the length of the whole B record.
        if (!first || !last || static_cast<std::size_t>(*first) != next || *last < *first) return std::nullopt;
        IgcLineReader::Extension extension{static_cast<std::size_t>(*first), static_cast<std::size_t>(*last),
                                           std::string(line.substr(at + 4, 3))};
        // Upper case lets extension() find codes such as "LAD" by plain comparison.
        for (char& c : extension.code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        next = extension.last + 1;
        result.push_back(std::move(extension));
    }
    return result;
}

// The text after the first colon without the spaces around it. Without a colon the result is
// empty, so header() then stores an empty field. The view points into the line, hence the copies
// made there.
std::string_view after_colon(std::string_view line) {
    const std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return value;
}

// Matches bytes 3 to 5 against a three-letter code, after a source letter F, O or P in byte 2. The
// length test comes first and makes the indexing valid.
bool starts_with_code(std::string_view line, std::string_view code) {
    if (line.size() < 5 + code.size() || (line[1] != 'F' && line[1] != 'O' && line[1] != 'P')) return false;
    return line.substr(2, 3) == code.substr(0, 3);
}

}  // namespace

// Sends the line to a reader by its first letter. Lines must come in file order, because extension
// declarations, the task start and the midnight count carry over from one to the next.
bool IgcLineReader::line(std::string_view text) {
    // Counted before the empty-line test, so that reported numbers match the file's own lines.
    const std::size_t number = ++number_;
    if (text.empty()) return false;
    bool ok = true;
    bool is_fix = false;
    switch (text[0]) {
    case 'A':
        ok = text.size() >= 4;
        if (ok) flight_.maker = std::string(text.substr(1));
        break;
    case 'H': ok = header(text); break;
    // The first extension must start right after the fixed part: byte 36 in a B record, byte 8 in
    // a K record.
    case 'I': ok = declare(text, kBRecordLength + 1, b_extensions_); break;
    case 'J': ok = declare(text, kKRecordLength + 1, k_extensions_); break;
    case 'C': ok = task(text); break;
    case 'B':
        ok = fix(text);
        is_fix = ok;
        break;
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'K':
    // These records are accepted without being read, so they do not count as malformed.
    case 'L': break;
    default: ok = false;
    }
    if (!ok) {
        ++flight_.skipped;
        if (keep_) flight_.skipped_lines.push_back(number);
    }
    return is_fix;
}

// Reads the date in both forms: "HFDTE150724" and "HFDTEDATE:150724,02", the latter with flight
// number 2. Headers it does not know return true and are not counted as skipped.
bool IgcLineReader::header(std::string_view text) {
    if (text.size() >= 5 && text.substr(2, 3) == "DTE") {
        std::string_view rest = text.substr(5);
        int flight_of_day = 0;
        if (rest.starts_with("DATE:")) {
            rest.remove_prefix(5);
            if (const std::size_t comma = rest.find(','); comma != std::string_view::npos) {
                // A comma with nothing after it gives a zero length, which digits() refuses, and
                // the date line is then malformed.
                const auto number = digits(rest, comma + 1, rest.size() - comma - 1);
                if (!number) return false;
                flight_of_day = *number;
                rest = rest.substr(0, comma);
            }
        }
        const auto date = date_of(rest);
        if (!date) return false;
        // Stored once everything has parsed, so a malformed date line leaves an earlier date and
        // flight number in place.
        flight_.date = *date;
        flight_.flight_of_day = flight_of_day;
        return true;
    }
    if (starts_with_code(text, "PLT"))
        flight_.pilot = std::string(after_colon(text));
    else if (starts_with_code(text, "GTY"))
        flight_.glider_type = std::string(after_colon(text));
    else if (starts_with_code(text, "GID"))
        flight_.glider_id = std::string(after_colon(text));
    else if (starts_with_code(text, "CID"))
        flight_.competition_id = std::string(after_colon(text));
    return true;
}

// Replaces the earlier list as a whole, but only after a successful parse; a malformed record
// leaves the old declaration in force.
bool IgcLineReader::declare(std::string_view text, std::size_t first_byte, std::vector<Extension>& into) {
    auto declared = extensions(text, first_byte);
    if (!declared) return false;
    into = std::move(*declared);
    return true;
}

bool IgcLineReader::task(std::string_view text) {
    // A point line has its hemisphere letter in byte 9; the first line is digits there.
    if (text.size() >= 18 && (text[8] == 'N' || text[8] == 'S')) {
        // A point needs a valid first task line before it; otherwise it counts as malformed.
        if (!task_started_) return false;
        // The latitude fills indexes 1 to 8 and the longitude 9 to 17, each with its letter last,
        // so the name starts at 18.
        const auto latitude = coordinate(text, 1, 2, 'N', 'S', {});
        const auto longitude = coordinate(text, 9, 3, 'E', 'W', {});
        if (!latitude || !longitude) return false;
        std::string_view name = text.substr(18);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        flight_.task.push_back({*latitude, *longitude, std::string(name)});
        return true;
    }
    if (text.size() < 25 || !all_digits(text, 1, 24)) return false;
    task_started_ = true;
    // A further declaration starts the task afresh, dropping the points gathered so far.
    flight_.task.clear();
    return true;
}

// The extension's text in a B record, empty when it is not declared.
std::string_view IgcLineReader::extension(std::string_view text, std::string_view code) const {
    for (const Extension& e : b_extensions_) {
        // Positions count from 1, so byte 36 is index 35. fix() must check the line's length
        // before calling this, as substr throws when the start lies beyond the end.
        if (e.code == code) return text.substr(e.first - 1, e.last - e.first + 1);
    }
    return {};
}

bool IgcLineReader::fix(std::string_view text) {
    // With extensions ending at byte 40, a fix must have exactly 40 bytes; without a declaration,
    // 35.
    const std::size_t length = b_extensions_.empty() ? kBRecordLength : b_extensions_.back().last;
    // The program's own IGC files end a fix with the turn flag set in
    // "!", declared nowhere; such a fix is still read.
    if (text.size() == length + 1 && text.back() == '!') text.remove_suffix(1);
    if (text.size() != length) return false;
    const auto hours = digits(text, 1, 2), minutes = digits(text, 3, 2), seconds = digits(text, 5, 2);
    if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 59) return false;
    const auto latitude = coordinate(text, 7, 2, 'N', 'S', extension(text, "LAD"));
    const auto longitude = coordinate(text, 15, 3, 'E', 'W', extension(text, "LOD"));
    const auto pressure = altitude(text, 25), gnss = altitude(text, 30);
    if (!latitude || !longitude || (text[24] != 'A' && text[24] != 'V') || !pressure || !gnss) return false;
    int satellites = -1;
    // Without SIU the count stays -1; a declared SIU that is not all digits refuses the whole fix.
    if (const std::string_view siu = extension(text, "SIU"); !siu.empty()) {
        const auto count = digits(siu, 0, siu.size());
        if (!count) return false;
        satellites = *count;
    }
    IgcFix& fix = fix_;
    // State changes from here on, after all checks, so a refused line disturbs neither the last
    // fix nor the day count.
    fix = IgcFix{};
    fix.seconds_of_day = *hours * 3600 + *minutes * 60 + *seconds;
    // 23:59:50 followed by 00:00:05 is 86390 then 5, so the day goes up by one. Equal times do not
    // count, and the initial -1 keeps the first fix on day 0.
    if (previous_seconds_ >= 0 && fix.seconds_of_day < previous_seconds_) ++day_;
    previous_seconds_ = fix.seconds_of_day;
    fix.day = static_cast<int>(day_);
    fix.latitude = *latitude;
    fix.longitude = *longitude;
    fix.three_d = text[24] == 'A';
    fix.pressure_altitude = *pressure;
    fix.gnss_altitude = *gnss;
    fix.satellites = satellites;
    if (keep_) flight_.fixes.push_back(fix);
    return true;
}

std::int64_t days_from_civil(const CivilDate& date) {
    // Howard Hinnant's algorithm: days of whole 400-year eras plus the day of the era.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted by 399 first to round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    // Months count from March as 0 to February as 11, which puts the leap day at the end of the
    // year.
    const std::int64_t month = date.month > 2 ? date.month - 3 : date.month + 9;
    const std::int64_t day_of_year = (153 * month + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For 1970-01-01
    // the era is 4 and the day of the era 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1
    // = 145999 gives year 399 and not 400.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get one added back.
    const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

std::int64_t IgcFix::utc_seconds() const {
    // A known date already includes the midnights crossed, so day is used only in its absence;
    // adding both would count them twice.
    const std::int64_t days = date.known() ? days_from_civil(date) : day;
    return days * 86400 + seconds_of_day;
}

IgcFlight read_igc(std::string_view text) {
    IgcLineReader reader(true);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // A last line without a line feed is still read.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        reader.line(line);
        at = end + 1;
    }
    // Dated at the end: the date line may stand after the first fixes.
    IgcFlight& flight = reader.flight();
    if (flight.date.known()) {
        const std::int64_t first = days_from_civil(flight.date);
        // Flight date 2024-07-31 and day 1 give 2024-08-01; going through day numbers takes care
        // of month and year ends.
        for (IgcFix& fix : flight.fixes) fix.date = civil_from_days(first + fix.day);
    }
    // flight() returns a reference, so without the move the whole flight would be copied.
    return std::move(reader.flight());
}

bool has_igc_ending(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view ending = name.substr(name.size() - 4);
    // The casts matter: toupper is undefined for negative char values, which bytes above 127 can
    // be.
    return ending[0] == '.' && std::toupper(static_cast<unsigned char>(ending[1])) == 'I' &&
           std::toupper(static_cast<unsigned char>(ending[2])) == 'G' &&
           std::toupper(static_cast<unsigned char>(ending[3])) == 'C';
}

}  // namespace formats
