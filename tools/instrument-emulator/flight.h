// The instrument's flight-data records, generated: a flight that cruises,
// circles and cruises again, as G records with a GPS block, some R records
// without one and some short w records, in the byte layout the instrument
// sends and stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxemu {

// The instrument's 4-byte float: exponent (IEEE exponent + 2) first, then
// sign and mantissa, most significant first. Zero is four zero bytes.
std::array<std::uint8_t, 4> instrument_float(float value);

// Record k (from 0) of the generated flight: 48 bytes for G and R, 27 for w.
std::string flight_record(std::size_t k);

// The first `count` records of the generated flight.
std::vector<std::string> generated_flight(std::size_t count);

// The flight memory as stored: the G and R records back to back, 48 bytes
// each (w records are sent live only).
std::string stored_flight(std::size_t records);

}  // namespace kxemu
