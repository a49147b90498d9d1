// The CSV row of a decoded record for --decode --csv, formatted without
// printf: a flight of a million records is a million rows.
#pragma once

#include <cstddef>

#include "stored_flight.h"

// The header line of the rows.
inline constexpr const char* kCsvHeader =
    "time,latitude,longitude,altitude_m,qfe_altitude_m,climb1_ms,climb2_ms,speed1_kmh,speed2_kmh,"
    "track_deg,fix,time_valid,circling,turn,turn_left\n";

// The longest row: six ints (the time's four, the altitudes), seven
// doubles as long as the largest prints with its decimals, five flags, the
// separators and the line feed.
inline constexpr std::size_t kCsvRowLimit = 6 * 12 + 7 * 330 + 5 * 2 + 8;

// Writes the row of r, ending in a line feed, into out (kCsvRowLimit
// bytes); the same text as the format "%02d:%02d:%02d.%d,%.6f,%.6f,%d,%d,
// %.1f,%.1f,%.1f,%.1f,%.1f,%d,%d,%d,%d,%d\n" gives in the C locale.
// Returns its length.
std::size_t csv_row(const StoredRecord& r, char* out);
