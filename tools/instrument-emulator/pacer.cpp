// Character-time pacing of the emulator's output (see pacer.h).
#include "pacer.h"

namespace kxemu {

Pacer::Pacer(unsigned baud, Clock::time_point start) : baud_(baud == 0 ? 1 : baud), base_(start) {}

Clock::duration Pacer::due_offset(std::int64_t characters) const {
    const std::chrono::nanoseconds offset{characters * bits_per_character * 1'000'000'000 / baud_};
    return std::chrono::duration_cast<Clock::duration>(offset);
}

std::chrono::nanoseconds Pacer::character_time() const {
    return std::chrono::nanoseconds{bits_per_character * 1'000'000'000 / baud_};
}

Clock::time_point Pacer::next_due() const { return base_ + due_offset(count_); }

void Pacer::sent(Clock::time_point now) {
    const Clock::time_point due = next_due();
    if (now - due >= character_time()) {
        base_ = now;
        count_ = 1;
    } else {
        ++count_;
    }
    // `baud` characters take exactly 10 s: moving the base on by that keeps
    // the count small for endless streams without any rounding.
    if (count_ >= static_cast<std::int64_t>(baud_)) {
        base_ += due_offset(baud_);
        count_ -= baud_;
    }
}

}  // namespace kxemu
