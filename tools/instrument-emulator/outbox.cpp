// The job queue of the emulator's output (see outbox.h).
#include "outbox.h"

#include <algorithm>

namespace kxemu {

// An empty job is dropped because next_byte() reads a byte of the front job unchecked and a round
// ends only on a last byte.
void Outbox::add(Job job) {
    if (job.bytes.empty()) return;
    jobs_.push_back(std::move(job));
}

std::size_t Outbox::clear() {
    const std::size_t dropped = jobs_.size();
    jobs_.clear();
    position_ = 0;
    rounds_done_ = 0;
    return dropped;
}

std::size_t Outbox::withdraw(std::string_view label) {
    // A front job that has sent a byte or finished a round is passed over, so position_ and
    // rounds_done_ go on describing the same job.
    const bool front_started = position_ > 0 || rounds_done_ > 0;
    const auto first = jobs_.begin() + (front_started && !jobs_.empty() ? 1 : 0);
    const auto kept = std::remove_if(first, jobs_.end(), [label](const Job& job) { return job.label == label; });
    const auto dropped = static_cast<std::size_t>(jobs_.end() - kept);
    jobs_.erase(kept, jobs_.end());
    return dropped;
}

std::optional<Clock::time_point> Outbox::ready_at(const Pacer& pacer) const {
    if (jobs_.empty()) return std::nullopt;
    return std::max(pacer.next_due(), jobs_.front().not_before);
}

std::uint8_t Outbox::next_byte() const { return static_cast<std::uint8_t>(jobs_.front().bytes[position_]); }

// Needs a non-empty queue. With 3 bytes, position_ 0 reports started and 2 reports finished; a
// one-byte job reports both at once.
Progress Outbox::advance(Clock::time_point now) {
    Job& job = jobs_.front();
    Progress progress;
    progress.started = position_ == 0;
    progress.finished = position_ + 1 == job.bytes.size();
    if (progress.started || progress.finished) {
        progress.label = job.label;
        progress.size = job.bytes.size();
        progress.round = rounds_done_ + 1;
    }
    ++position_;
    if (!progress.finished) return progress;

    position_ = 0;
    ++rounds_done_;
    if (job.times != 0 && rounds_done_ >= job.times) {
        jobs_.pop_front();
        rounds_done_ = 0;
    } else {
        // The job stays at the front through its gap, so jobs behind it wait for its last round;
        // with times 0 they wait until clear().
        job.not_before = now + job.gap;
    }
    return progress;
}

std::string counting_pattern(std::size_t size) {
    std::string pattern(size, '\0');
    for (std::size_t k = 0; k < size; ++k) pattern[k] = static_cast<char>(k & 0xFF);
    return pattern;
}

}  // namespace kxemu
