// The number forms of the waypoint formats, read strictly: a reader skips
// a line whose coordinate does not fit, rather than guess.
#include "formats/coordinates.h"

#include <cctype>
#include <charconv>
#include <string>

#include "formats/text.h"

namespace formats {

namespace {

bool digits(std::string_view text) {
    // Empty text is refused, so a missing degree or minute part fails here instead of counting as
    // zero.
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Digits with an optional point and digits after it ("12", "12.5", "12.").
bool decimal(std::string_view text) {
    const auto point = text.find('.');
    if (point == std::string_view::npos) return digits(text);
    return digits(text.substr(0, point)) && (point + 1 == text.size() || digits(text.substr(point + 1)));
}

// For text that digits() or decimal() has already accepted; the outcome of from_chars is not
// looked at, and unreadable text would give 0.
double value_of(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Degrees and minutes with the hemisphere letter last: `degree_digits`
// digits of degrees, then minutes below 60.
std::optional<double> degrees_minutes(std::string_view text, std::size_t degree_digits, char positive, char negative) {
    text = trim(text);
    // Room for the degrees, two minute digits and the letter; the fixed-width cuts below rely on
    // it.
    if (text.size() < degree_digits + 3) return std::nullopt;
    const char hemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    if (hemisphere != positive && hemisphere != negative) return std::nullopt;
    text.remove_suffix(1);
    const std::string_view degree_text = text.substr(0, degree_digits);
    const std::string_view minute_text = text.substr(degree_digits);
    const auto point = minute_text.find('.');
    // Exactly two digits before the point. Since the degrees have a fixed width, this catches a
    // text with a digit too many or too few.
    const bool two_digits = point == 2 || (point == std::string_view::npos && minute_text.size() == 2);
    if (!digits(degree_text) || !decimal(minute_text) || !two_digits) return std::nullopt;
    const double minutes = value_of(minute_text);
    if (minutes >= 60) return std::nullopt;
    // 5130.000N gives 51 + 30 / 60 = 51.5.
    const double degrees = value_of(degree_text) + minutes / 60;
    // The sign goes on after the minutes are added, so that 3330.000S becomes -33.5 and not -32.5.
    return hemisphere == negative ? -degrees : degrees;
}

// D:M.m or D:M:S with the hemisphere letter last.
std::optional<double> colon_form(std::string_view text, std::size_t max_degree_digits, char positive, char negative) {
    text = trim(text);
    // The shortest text that can fit is like "5:3N".
    if (text.size() < 4) return std::nullopt;
    const char hemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    if (hemisphere != positive && hemisphere != negative) return std::nullopt;
    text.remove_suffix(1);
    const auto first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view degree_text = text.substr(0, first);
    std::string_view rest = text.substr(first + 1);
    // The colon marks where the degrees end, so fewer digits are fine here, unlike in the CUP
    // form; only the maximum is checked.
    if (!digits(degree_text) || degree_text.size() > max_degree_digits) return std::nullopt;
    double minutes = 0;
    // A second colon selects the form with seconds. Minutes must then be whole, while the seconds
    // may have decimals: 51:28:30N gives 28.5 minutes and 51.475 degrees.
    if (const auto second = rest.find(':'); second != std::string_view::npos) {
        const std::string_view minute_text = rest.substr(0, second), second_text = rest.substr(second + 1);
        if (!digits(minute_text) || !decimal(second_text)) return std::nullopt;
        const double seconds = value_of(second_text);
        if (seconds >= 60) return std::nullopt;
        minutes = value_of(minute_text) + seconds / 60;
    } else {
        if (!decimal(rest)) return std::nullopt;
        minutes = value_of(rest);
    }
    // Checks both forms at once; with whole minutes and seconds below 60, the seconds cannot lift
    // 59 minutes to 60.
    if (minutes >= 60) return std::nullopt;
    const double degrees = value_of(degree_text) + minutes / 60;
    return hemisphere == negative ? -degrees : degrees;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    std::string_view body = text;
    if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
    // Checking the form first keeps out what from_chars would take as well, such as "1e3", "inf"
    // or "nan".
    if (!decimal(body) || body.starts_with('.')) return std::nullopt;
    double value = 0;
    // from_chars accepts a leading minus but no plus, so only the plus is stepped over.
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_cup_latitude(std::string_view text) { return degrees_minutes(text, 2, 'N', 'S'); }
std::optional<double> parse_cup_longitude(std::string_view text) { return degrees_minutes(text, 3, 'E', 'W'); }
std::optional<double> parse_dat_latitude(std::string_view text) { return colon_form(text, 2, 'N', 'S'); }
std::optional<double> parse_dat_longitude(std::string_view text) { return colon_form(text, 3, 'E', 'W'); }

Elevation parse_elevation(std::string_view text, double metres_per_unitless) {
    text = trim(text);
    // Valid but without a value: callers keep the waypoint with its height unknown, whereas an
    // invalid result makes them skip the line.
    if (text.empty()) return {true, std::nullopt};
    std::size_t unit = text.size();
    while (unit > 0 && std::isalpha(static_cast<unsigned char>(text[unit - 1]))) --unit;
    // The trailing letters are the unit and the rest must be a number: "1250ft" splits into 1250
    // and "ft" and gives 381 m. A blank between them is trimmed by parse_number.
    const std::string unit_text = lower(text.substr(unit));
    const auto number = parse_number(text.substr(0, unit));
    if (!number) return {};
    // The caller's factor applies only to a bare number; a written unit overrides it.
    if (unit_text.empty()) return {true, *number * metres_per_unitless};
    if (unit_text == "m") return {true, *number};
    // "F" is the .dat file's foot; a CUP file says "ft".
    if (unit_text == "ft" || unit_text == "f") return {true, *number * kMetresPerFoot};
    // An unknown unit makes the elevation invalid, as the number alone could be wrong by any
    // factor.
    return {};
}

}  // namespace formats
