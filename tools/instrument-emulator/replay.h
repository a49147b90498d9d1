// kxemu --replay: the instrument's side of a recorded session, played
// against the program. Each run of bytes the instrument sent goes out at
// its recorded time after the latest of its anchors: the program opening
// the line, the previous run, and the last byte the program had sent
// before it in the recording, which the replay waits for (the instrument
// answered it). Times are divided by the speed. At the end the bytes the
// program sent are held against the recorded ones.
//
// The planner is pure (times in microseconds from any origin) so tests
// drive it without a line.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/host/session_file.h"

namespace kxemu {

class ReplayPlan {
public:
    // How long the replay waits for bytes of the program that do not come
    // before it plays on.
    static constexpr std::int64_t wait_limit_us = 5'000'000;

    ReplayPlan(const pc::host::session::Session& session, double speed);

    // The program opened the line: the recording's "open" event happens now.
    void opened(std::int64_t now_us);
    bool is_open() const { return open_; }
    void program_sent(const std::uint8_t* bytes, std::size_t count, std::int64_t now_us);

    // When the next run is due (nullopt: every run played, or not open yet).
    std::optional<std::int64_t> next_due_us() const;
    // The run due at now_us, taken; empty when none is due.
    std::vector<std::uint8_t> take_due(std::int64_t now_us);
    bool all_played() const { return next_ >= steps_.size(); }
    // When the replay may stop waiting for the program's end: the recorded
    // time after the last run, plus the wait limit, from the last activity.
    std::int64_t give_up_us() const;

    // "equal: ..." or "different: ..."; true when equal.
    bool verdict(std::string& text) const;

private:
    struct Step {
        std::vector<std::uint8_t> bytes;
        std::int64_t time_us;
        std::uint64_t tx_before;  // program bytes recorded before it
        std::int64_t tx_time_us;  // recorded time of the last of them
    };
    struct Anchor {
        std::int64_t recorded_us;
        std::int64_t actual_us;
    };
    Anchor anchor_for(const Step& step) const;

    std::vector<Step> steps_;
    std::vector<std::uint8_t> expected_;        // what the recorded program sent
    std::vector<std::size_t> expected_lines_;   // session line of each expected byte
    std::vector<std::int64_t> expected_times_;  // recorded time of each
    std::int64_t open_time_us_ = 0;
    std::int64_t end_time_us_ = 0;
    double speed_;

    bool open_ = false;
    std::int64_t opened_at_us_ = 0;
    std::size_t next_ = 0;
    std::int64_t last_step_recorded_us_ = 0, last_step_actual_us_ = 0;
    std::int64_t last_activity_us_ = 0;
    std::vector<std::uint8_t> sent_;        // what the program sent
    std::vector<std::int64_t> sent_times_;  // when each arrived
};

// Reads the session file, serves it on a fresh pseudo-terminal (printing
// "device: <slave>" first), reports on standard output. Returns the exit
// status: 0 equal, 1 different, 2 the session could not be read or the
// line not opened.
int run_replay(const std::string& path, double speed, volatile std::sig_atomic_t& stop_requested,
               const sigset_t& wait_mask);

}  // namespace kxemu
