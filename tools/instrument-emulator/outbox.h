// The queue of what the emulator is to send: whole jobs (a file, a pattern, a
// reply), each sent once or repeatedly, taken one byte at a time by the paced
// writer.
#pragma once

#include "pacer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kxemu {

struct Job {
    std::string label;               // names the job in the log: "pattern", "file flight.dat"
    std::string bytes;               // never empty
    unsigned times = 1;              // how often it is sent; 0 means until stopped
    Clock::duration gap{};           // pause after each round before the next
    Clock::time_point not_before{};  // the first byte waits until then
};

// Milestones of the job whose byte was just sent, for the log.
struct Progress {
    bool started = false;   // it was the first byte of a round
    bool finished = false;  // it was the last byte of a round
    std::string label;
    std::size_t size = 0;
    unsigned round = 0;  // counted from 1
};

class Outbox {
public:
    void add(Job job);
    // Drops every job; returns how many there were.
    std::size_t clear();
    // Drops the jobs with this label that have not started; returns how many.
    std::size_t withdraw(std::string_view label);
    bool empty() const { return jobs_.empty(); }
    // A round of the front job has begun and not ended.
    bool mid_round() const { return position_ > 0; }

    // When the next byte may go: the later of the pacer's due time and the
    // front job's start time; nothing when the queue is empty.
    std::optional<Clock::time_point> ready_at(const Pacer& pacer) const;
    std::uint8_t next_byte() const;
    // The byte from next_byte() was written at `now`.
    Progress advance(Clock::time_point now);

private:
    std::deque<Job> jobs_;
    std::size_t position_ = 0;  // in the front job
    unsigned rounds_done_ = 0;  // of the front job
};

// `size` bytes counting 0x00, 0x01, ... 0xFF and round again: byte k is k mod 256,
// so a reader can check completeness and order, and every value occurs.
std::string counting_pattern(std::size_t size);

}  // namespace kxemu
