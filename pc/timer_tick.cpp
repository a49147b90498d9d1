// Timer tick events.
#include "pc/timer_tick.h"

#include "pc/machine.h"

namespace pc {

namespace {
// Ten seconds hold 182.06 ticks, cut to 182; the one added makes the cap 183.
constexpr int max_pending =
    static_cast<int>(TimerTick::catch_up_us * TimerTick::pit_hz / (TimerTick::pit_counts_per_tick * 1'000'000)) + 1;
}

TimerTick::~TimerTick() {
    // fire() always schedules a successor, so a running timer has an event outstanding whose
    // callback captures this.
    if (running_) machine_.cancel(event_);
}

Micros TimerTick::due_us(std::int64_t k) const {
    // Counted from the origin, so rounding does not add up: tick 1 falls at 54925 us, tick 2 at
    // 109850. The product outgrows 64 bits after about 140 million ticks.
    const __int128 offset = static_cast<__int128>(k) * pit_counts_per_tick * 1'000'000 / pit_hz;
    return origin_us_ + static_cast<Micros>(offset);
}

void TimerTick::set_running(bool running) {
    if (running == running_) return;
    running_ = running;
    if (running) {
        origin_us_ = machine_.now_us();
        schedule(1);
    } else {
        machine_.cancel(event_);
        pending_ = 0;
    }
}

void TimerTick::schedule(std::int64_t k) {
    event_ = machine_.schedule_deferrable_at(due_us(k), [this, k] { fire(k); });
}

void TimerTick::fire(std::int64_t k) {
    if (pending_ < max_pending) ++pending_;
    std::int64_t next = k + 1;
    const Micros now = machine_.now_us();
    if (machine_.lateness_us(due_us(k)) > catch_up_us) {
        // Clock jump: skip to the ticks of the last catch_up_us.
        const __int128 since = static_cast<__int128>(now - catch_up_us - origin_us_) * pit_hz;
        // The first tick after the cut-off: 60 s past the origin, the remaining 50 s give 910.3,
        // so tick 911 is next.
        next = static_cast<std::int64_t>(since / (pit_counts_per_tick * 1'000'000)) + 1;
    }
    schedule(next);
}

bool TimerTick::take_tick() {
    if (pending_ == 0) return false;
    --pending_;
    return true;
}

}  // namespace pc
