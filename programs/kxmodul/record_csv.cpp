// CSV rows through std::to_chars, which prints a double with a given
// precision exactly as printf does in the C locale, without its parsing of
// the format and locale look-ups per number.
#include "record_csv.h"

#include <charconv>

namespace {

char* put_int(char* at, char* end, int value, int width = 0) {
    if (width == 2 && value >= 0 && value < 10) *at++ = '0';
    return std::to_chars(at, end, value).ptr;
}

char* put_fixed(char* at, char* end, double value, int precision) {
    return std::to_chars(at, end, value, std::chars_format::fixed, precision).ptr;
}

}  // namespace

std::size_t csv_row(const StoredRecord& r, char* out) {
    char* const end = out + kCsvRowLimit;
    char* at = put_int(out, end, r.hours, 2);
    *at++ = ':';
    at = put_int(at, end, r.minutes, 2);
    *at++ = ':';
    at = put_int(at, end, r.seconds, 2);
    *at++ = '.';
    at = put_int(at, end, r.tenths);
    for (const double coordinate : {r.latitude, r.longitude}) {
        *at++ = ',';
        at = put_fixed(at, end, coordinate, 6);
    }
    for (const int altitude : {r.altitude, r.qfe_altitude}) {
        *at++ = ',';
        at = put_int(at, end, altitude);
    }
    for (const double value : {r.climb1, r.climb2, r.speed1, r.speed2, r.track}) {
        *at++ = ',';
        at = put_fixed(at, end, value, 1);
    }
    for (const bool flag : {r.fix, r.time_valid, r.circling, r.turn, r.turn_left}) {
        *at++ = ',';
        *at++ = flag ? '1' : '0';
    }
    *at++ = '\n';
    return static_cast<std::size_t>(at - out);
}
