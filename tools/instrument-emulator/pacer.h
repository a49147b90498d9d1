// When the next byte may go out so the line carries no more than the baud
// rate allows: 10 bits per character (start, 8 data, stop).
//
// Due times are counted from a base (base + k character times) rather than
// added up, so rounding never drifts. A byte sent a little late lets the next
// one follow sooner, keeping the average rate; one sent more than a whole
// character late restarts the count from then, so a stall never turns into a
// burst faster than the line.
#pragma once

#include <chrono>
#include <cstdint>

namespace kxemu {

using Clock = std::chrono::steady_clock;

class Pacer {
public:
    static constexpr std::int64_t bits_per_character = 10;

    Pacer(unsigned baud, Clock::time_point start);

    Clock::time_point next_due() const;
    // A byte went out at `now` (not before next_due()).
    void sent(Clock::time_point now);
    std::chrono::nanoseconds character_time() const;

private:
    Clock::duration due_offset(std::int64_t characters) const;

    unsigned baud_;
    Clock::time_point base_;
    std::int64_t count_ = 0;  // characters since base_
};

}  // namespace kxemu
