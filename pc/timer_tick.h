// The BIOS timer tick: 1193182 / 65536 Hz (about 18.2 a second) as events
// on the machine clock. Each tick is one pending call of vector 0x1C. After
// a stretch without service points the ticks catch up in order, one call
// each; after a clock jump (a suspended process) at most catch_up_us of
// them are made up. Ticks that fell due while the machine slept idle until
// host input are all made up: it let them wait on purpose.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace pc {

class Machine;

class TimerTick {
public:
    static constexpr std::int64_t pit_hz = 1193182;
    static constexpr std::int64_t pit_counts_per_tick = 65536;
    static constexpr Micros catch_up_us = 10'000'000;

    explicit TimerTick(Machine& machine) : machine_(machine) {}
    ~TimerTick();
    TimerTick(const TimerTick&) = delete;
    TimerTick& operator=(const TimerTick&) = delete;

    // Ticks run only while a handler hooks vector 0x1C: the BIOS's own does
    // nothing, and an idle test machine then has no endless events.
    void set_running(bool running);
    bool running() const { return running_; }
    // Takes one pending tick.
    bool take_tick();
    int pending() const { return pending_; }

    // Start of tick k after the origin.
    Micros due_us(std::int64_t k) const;

private:
    void schedule(std::int64_t k);
    void fire(std::int64_t k);

    Machine& machine_;
    bool running_ = false;
    Micros origin_us_ = 0;
    std::uint64_t event_ = 0;
    int pending_ = 0;
};

}  // namespace pc
