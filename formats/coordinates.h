// Numbers of the waypoint formats: the coordinate forms, decimal numbers and
// elevations with their units. Each returns nothing for a text that is not
// in its form; ranges (90, 180 degrees) are the conversion's business.
#pragma once

#include <optional>
#include <string_view>

namespace formats {

// A decimal number with nothing else (blanks around allowed).
std::optional<double> parse_number(std::string_view text);

// CUP: DDMM.mmmN or DDDMM.mmmE (any number of decimals of minutes, also
// none; hemisphere letter in either case); degrees, south and west negative.
std::optional<double> parse_cup_latitude(std::string_view text);
std::optional<double> parse_cup_longitude(std::string_view text);

// WinPilot .dat: DD:MM.mmmN or DD:MM:SSN, DDD:MM.mmmE or DDD:MM:SSE.
std::optional<double> parse_dat_latitude(std::string_view text);
std::optional<double> parse_dat_longitude(std::string_view text);

// An elevation: a number with "m" or "ft" (either case) or none (metres);
// value is empty for an empty text.
struct Elevation {
    bool valid = false;
    std::optional<double> metres;
};
Elevation parse_elevation(std::string_view text, double metres_per_unitless = 1.0);

constexpr double kMetresPerFoot = 0.3048;

}  // namespace formats
