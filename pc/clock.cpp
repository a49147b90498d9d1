// The host clocks behind the machine's time sources.
#include "pc/clock.h"

#include <chrono>

namespace pc {

Micros RealClock::now_us() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::time_t RealClock::wall_time() const { return std::time(nullptr); }

std::time_t local_date(int year, int month, int day) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: 1995 becomes 95, December 11.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // Noon leaves room for a daylight saving shift without changing the date; the -1 below lets
    // mktime decide whether it applies.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace pc
