// Time sources of the virtual PC: a monotonic clock for events and a calendar
// clock for dates. The real clock reads the host; the manual clock is stepped
// by tests, so every run of a test sees the same sequence.
#pragma once

#include <cstdint>
#include <ctime>

namespace pc {

using Micros = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time in microseconds since an arbitrary start.
    virtual Micros now_us() const = 0;
    // Local calendar time, for the DOS date.
    virtual std::time_t wall_time() const = 0;
    // A manual clock is advanced to the next event instead of sleeping.
    virtual bool is_manual() const = 0;
};

class RealClock final : public Clock {
public:
    Micros now_us() const override;
    std::time_t wall_time() const override;
    bool is_manual() const override { return false; }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::time_t wall = 0) : wall_(wall) {}
    Micros now_us() const override { return now_us_; }
    std::time_t wall_time() const override { return wall_ + static_cast<std::time_t>(now_us_ / 1'000'000); }
    bool is_manual() const override { return true; }

    void advance_us(Micros delta_us) { now_us_ += delta_us; }
    void set_us(Micros t_us) { now_us_ = t_us; }
    void set_wall(std::time_t wall) { wall_ = wall; }

private:
    Micros now_us_ = 0;
    std::time_t wall_;
};

// Local calendar time of a given day at noon, for tests that fix the date.
std::time_t local_date(int year, int month, int day);

}  // namespace pc
