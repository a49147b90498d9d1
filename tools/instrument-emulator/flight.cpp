// The generated flight (see flight.h).
#include "flight.h"

#include <cmath>
#include <cstring>

namespace kxemu {

namespace {

constexpr double start_latitude = 47.5;   // degrees north
constexpr double start_longitude = 8.25;  // degrees east
// Half of pi over 90, which is pi / 180.
constexpr double degrees_to_radians = 1.5707963267948966 / 90.0;

// One second of flight per record: 40 s cruise, 36 s circling left
// (10 degrees a second), and again.
constexpr std::size_t cruise_seconds = 40;
// At 10 degrees a second this is one full circle, so each cruise leaves on the same track of 45
// degrees.
constexpr std::size_t circle_seconds = 36;

struct State {
    double latitude;
    double longitude;
    double track;  // degrees
    bool circling;
    int altitude;  // m
    int climb;     // 0.1 m/s
};

// The state after k seconds, stepped from the start so every record follows
// from the one before.
State state_at(std::size_t k) {
    // Steps through all k seconds on every call, so late records cost more than early ones.
    State s{start_latitude, start_longitude, 45.0, false, 1200, 0};
    for (std::size_t t = 0; t < k; ++t) {
        const std::size_t phase = t % (cruise_seconds + circle_seconds);
        s.circling = phase >= cruise_seconds;
        if (s.circling) {
            // Adding 350 turns left by 10 without going below zero: 5 becomes 355.
            s.track = std::fmod(s.track + 350.0, 360.0);
            s.climb = 18;
        } else {
            s.climb = -9;
        }
        // Whole metres only: 1 m for each circling second and none in cruise, so 1200 m becomes
        // 1236 m after the first 76 seconds.
        s.altitude += s.climb / 10;
        const double ground_speed_kmh = s.circling ? 75.0 : 95.0;
        const double metres = ground_speed_kmh / 3.6;
        const double radians = s.track * degrees_to_radians;
        // A degree of latitude is 60 nautical miles, 111120 m. A degree of longitude shrinks with
        // the cosine of the latitude, to about 75 km at 47.5 degrees.
        s.latitude += metres * std::cos(radians) / 111'120.0;
        s.longitude += metres * std::sin(radians) / (111'120.0 * std::cos(s.latitude * degrees_to_radians));
    }
    // The loop ended with second k - 1; the flag is taken for k itself, so record 40 is the first
    // that circles.
    const std::size_t phase = k % (cruise_seconds + circle_seconds);
    s.circling = phase >= cruise_seconds;
    return s;
}

// Low byte first, negative values in two's complement: -9 is stored as F7 FF. Bytes at and at + 1
// must lie inside the record.
void put16(std::string& record, std::size_t at, int value) {
    record[at] = static_cast<char>(value & 0xFF);
    record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put_float(std::string& record, std::size_t at, float value) {
    const auto bytes = instrument_float(value);
    std::memcpy(&record[at], bytes.data(), bytes.size());
}

// Two decimal digits in one byte, 59 as 0x59; the value must be below 100.
std::uint8_t bcd(unsigned value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

// The flight starts at 12:00:00. Record 75 gets the bytes 12 01 15 in hexadecimal, then 5, the
// last digit of k; the hour wraps at 24.
void put_time(std::string& record, std::size_t at, std::size_t k) {
    const unsigned seconds = static_cast<unsigned>(12 * 3600 + k);
    record[at] = static_cast<char>(bcd(seconds / 3600 % 24));
    record[at + 1] = static_cast<char>(bcd(seconds / 60 % 60));
    record[at + 2] = static_cast<char>(bcd(seconds % 60));
    record[at + 3] = static_cast<char>(k % 10);
}

// The order decides where both rules match: record 49 is a w, not an R. Of the first 100 records 4
// are w, 8 are R and 88 are G.
char kind_of(std::size_t k) {
    if (k % 25 == 24) return 'w';
    if (k % 10 == 9) return 'R';
    return 'G';
}

}  // namespace

// 1.0 has the IEEE exponent 127 and gives 81 00 00 00; -1.0 gives 81 80 00 00. An exponent above
// 253 would no longer fit its byte after adding 2, so such values become zero.
std::array<std::uint8_t, 4> instrument_float(float value) {
    if (value == 0.0f || !std::isfinite(value)) return {0, 0, 0, 0};
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent == 0 || exponent > 253) return {0, 0, 0, 0};  // denormals and huge values do not occur
    return {static_cast<std::uint8_t>(exponent + 2),
            static_cast<std::uint8_t>((bits >> 24 & 0x80) | (bits >> 16 & 0x7F)),
            static_cast<std::uint8_t>(bits >> 8 & 0xFF), static_cast<std::uint8_t>(bits & 0xFF)};
}

// Both layouts start zero-filled, so bytes not set here are sent as zero. Byte 2 holds the
// record's own length, 27 or 48, and must change with it.
std::string flight_record(std::size_t k) {
    const State s = state_at(k);
    const char kind = kind_of(k);
    const int airspeed = s.circling ? 820 : 1050;  // 0.1 km/h
    const int ground_speed = s.circling ? 750 : 950;

    if (kind == 'w') {
        std::string record(27, '\0');
        record[0] = '$';
        record[1] = 'w';
        record[2] = 27;
        // Record 24 gets 0, record 49 gets 1, record 74 gets 0 again.
        record[4] = static_cast<char>(k % 50 == 24 ? 0 : 1);  // every other one is shown
        record[5] = static_cast<char>(s.circling ? 0x00 : 0x08);
        put_time(record, 9, k);
        put16(record, 13, s.altitude);
        put16(record, 15, s.altitude - 400);
        put16(record, 17, s.climb);
        put16(record, 19, s.climb + 2);
        put16(record, 21, airspeed);
        put16(record, 23, 8);
        put16(record, 25, ground_speed);
        return record;
    }

    std::string record(48, '\0');
    record[0] = '$';
    record[1] = kind;
    record[2] = 48;
    record[3] = static_cast<char>(s.circling ? 0x00 : 0x08);
    put_time(record, 4, k);
    put16(record, 8, s.altitude);
    put16(record, 10, s.climb);
    put16(record, 12, s.climb + 2);
    put16(record, 14, airspeed);
    put16(record, 16, 8);  // satellites
    put16(record, 18, ground_speed);
    // An R record leaves bytes 20 to 47 zero. For a G record the track goes in as tenths of a
    // degree, 45.0 as 450, and the position in radians.
    if (kind == 'G') {
        put16(record, 20, static_cast<int>(std::lround(s.track * 10.0)));
        put_float(record, 22, static_cast<float>(s.latitude * degrees_to_radians));
        put_float(record, 26, static_cast<float>(s.longitude * degrees_to_radians));
        record[42] = static_cast<char>(s.circling ? 0x12 : 0x00);
        record[45] = static_cast<char>(s.climb);
        put16(record, 46, s.altitude - 400);
    }
    return record;
}

std::vector<std::string> generated_flight(std::size_t count) {
    std::vector<std::string> records;
    records.reserve(count);
    for (std::size_t k = 0; k < count; ++k) records.push_back(flight_record(k));
    return records;
}

// Counts stored records, not seconds. For 25 records the loop runs up to k = 25, because record 24
// is a w and is skipped by its size.
std::string stored_flight(std::size_t records) {
    std::string memory;
    for (std::size_t k = 0; memory.size() < records * 48; ++k) {
        const std::string record = flight_record(k);
        if (record.size() == 48) memory += record;
    }
    return memory;
}

}  // namespace kxemu
