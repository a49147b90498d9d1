// Playing a recorded session's instrument side (see replay.h).
#include "replay.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "pc/host/printable.h"
#include "pty_link.h"

namespace kxemu {

namespace session = pc::host::session;

// Turns a recorded session into a schedule and plays the instrument's side of it over a
// pseudo-terminal. The constructor splits the events into steps to send and bytes expected from
// the program; each step remembers how many program bytes preceded it. run_replay then drives the
// plan in a loop: opened() starts the clock, take_due() hands out runs, program_sent() stores what
// arrives, and these arrivals in turn move the next due time. When the loop ends, verdict()
// compares the two byte sequences, so timing never affects the result.
ReplayPlan::ReplayPlan(const session::Session& s, double speed) : speed_(speed > 0 ? speed : 1.0) {
    bool seen_open = false;
    std::int64_t tx_time = 0;
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        const auto& e = s.events[i];
        switch (e.kind) {
        case session::Kind::open:
            // The first opening of the line is where the instrument's time starts.
            if (!seen_open) open_time_us_ = e.time_us;
            seen_open = true;
            break;
        // With 3 program bytes recorded at 100 and this run at 150, the step keeps tx_before 3 and
        // tx_time_us 100; before any program byte both are 0.
        case session::Kind::rx: steps_.push_back({e.bytes, e.time_us, expected_.size(), tx_time}); break;
        case session::Kind::tx:
            for (const auto b : e.bytes) {
                expected_.push_back(b);
                expected_lines_.push_back(s.line_numbers[i]);
                expected_times_.push_back(e.time_us);
            }
            tx_time = e.time_us;
            break;
        default: break;
        }
        // Taken from events of every kind, so that give_up_us also covers a recorded tail after
        // the last run.
        end_time_us_ = e.time_us;
    }
}

void ReplayPlan::opened(std::int64_t now_us) {
    // Later calls are ignored, since moving the anchors would shift the runs still to come.
    if (open_) return;
    open_ = true;
    opened_at_us_ = last_activity_us_ = now_us;
    // The opening stands in as the "previous run" for the first step.
    last_step_recorded_us_ = open_time_us_;
    last_step_actual_us_ = now_us;
}

void ReplayPlan::program_sent(const std::uint8_t* bytes, std::size_t count, std::int64_t now_us) {
    sent_.insert(sent_.end(), bytes, bytes + count);
    // One time per byte, all equal within one read, keeps sent_times_ index for index with sent_.
    sent_times_.insert(sent_times_.end(), count, now_us);
    last_activity_us_ = now_us;
}

// The latest of the step's anchors by recorded time: the previous run (or
// the opening), and the program's last byte before it once it has come.
ReplayPlan::Anchor ReplayPlan::anchor_for(const Step& step) const {
    Anchor a{last_step_recorded_us_, last_step_actual_us_};
    // Until all tx_before bytes have arrived the previous run stays the anchor; on equal recorded
    // times it stays too. The test for more than 0 keeps the index below from wrapping.
    if (step.tx_before > 0 && sent_.size() >= step.tx_before && step.tx_time_us > a.recorded_us) {
        a = {step.tx_time_us, sent_times_[step.tx_before - 1]};
    }
    return a;
}

std::optional<std::int64_t> ReplayPlan::next_due_us() const {
    if (!open_ || all_played()) return std::nullopt;
    const Step& step = steps_[next_];
    // Say the anchor was recorded at 100 and happened at 1000: a step recorded at 150 is due at
    // 1025 at speed 2.
    const Anchor a = anchor_for(step);
    // A scaled gap is at most max_time_us: the sums stay in range.
    const std::int64_t due = a.actual_us + session::scaled_gap(step.time_us, a.recorded_us, speed_);
    // Past this return, each arrival from the program moves last_activity_us_ and so extends the
    // wait.
    if (sent_.size() >= step.tx_before) return due;
    // Still waiting for the program: play on after the wait limit without
    // news from it.
    return std::max(due, last_activity_us_ + wait_limit_us);
}

std::vector<std::uint8_t> ReplayPlan::take_due(std::int64_t now_us) {
    const auto due = next_due_us();
    if (!due || now_us < *due) return {};
    // The due time had to be worked out first, as it depends on next_ and the anchors changed
    // here. One call takes one run; several overdue runs need several calls.
    const Step& step = steps_[next_++];
    last_step_recorded_us_ = step.time_us;
    // The actual time is used, not the due time, so a late run delays the following ones instead
    // of shortening the gaps between them.
    last_step_actual_us_ = now_us;
    last_activity_us_ = now_us;
    return step.bytes;
}

std::int64_t ReplayPlan::give_up_us() const {
    // If the last run was recorded at 8 s and the session ends at 10 s, speed 2 gives 1 s plus the
    // 5 s limit after the last activity.
    return last_activity_us_ + session::scaled_gap(end_time_us_, last_step_recorded_us_, speed_) + wait_limit_us;
}

namespace {

std::string shown(std::uint8_t b) {
    char buf[16];
    // Only printable ASCII is shown as a character; 0x0A gives just "0x0A", so control bytes don't
    // reach the terminal.
    if (b >= 0x20 && b < 0x7F) {
        std::snprintf(buf, sizeof buf, "0x%02X '%c'", b, b);
    } else {
        std::snprintf(buf, sizeof buf, "0x%02X", b);
    }
    return buf;
}

std::string seconds(std::int64_t us) {
    char buf[32];
    // The zero padding matters: 1'000'050 us is "1.000050 s".
    std::snprintf(buf, sizeof buf, "%lld.%06lld s", static_cast<long long>(us / 1'000'000),
                  static_cast<long long>(us % 1'000'000));
    return buf;
}

}  // namespace

bool ReplayPlan::verdict(std::string& text) const {
    const std::size_t common = std::min(sent_.size(), expected_.size());
    std::size_t at = 0;
    while (at < common && sent_[at] == expected_[at]) ++at;
    // Reaching the end of the common part is not enough: one side may be just the beginning of the
    // other.
    if (at == common && sent_.size() == expected_.size()) {
        text = "equal: the program sent the " + std::to_string(expected_.size()) + " bytes the recorded program sent";
        return true;
    }
    const std::string position = "first difference at byte " + std::to_string(at) + " of the program's output";
    if (at < common) {
        text = "different: " + position + " (session line " + std::to_string(expected_lines_[at]) + ", at " +
               seconds(expected_times_[at]) + "): recorded " + shown(expected_[at]) + ", the program sent " +
               shown(sent_[at]);
    } else if (sent_.size() < expected_.size()) {
        text = "different: " + position + " (session line " + std::to_string(expected_lines_[at]) + ", at " +
               seconds(expected_times_[at]) + "): recorded " + shown(expected_[at]) +
               ", the program sent nothing more (" + std::to_string(sent_.size()) + " of " +
               std::to_string(expected_.size()) + " bytes)";
    } else {
        // No recorded byte exists at this position, hence no session line or time. With 10
        // expected and 12 sent, it shows byte 10 and reports 1 more.
        text = "different: " + position + ": the recording ends there, the program sent " + shown(sent_[at]) + " and " +
               std::to_string(sent_.size() - at - 1) + " bytes more";
    }
    return false;
}

namespace {

std::int64_t now_us() {
    // The steady clock doesn't jump when the system time is set, which would upset the due times.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int run_replay(const std::string& path, double speed, volatile std::sig_atomic_t& stop_requested,
               const sigset_t& wait_mask) {
    // The name and the reasons, which may quote the file's words, are
    // shown printable: nothing from the file steers the terminal.
    const std::string shown = pc::host::printable(path);
    std::string text, error;
    if (!session::read_file(path, text, error)) {
        std::fprintf(stderr, "kxemu: cannot read session file %s: %s\n", shown.c_str(), error.c_str());
        return 2;
    }
    session::Session recorded;
    if (!session::parse(text, recorded, error)) {
        std::fprintf(stderr, "kxemu: %s: %s\n", shown.c_str(), pc::host::printable(error).c_str());
        return 2;
    }
    if (recorded.cut_line != 0) {
        std::fprintf(stderr, "kxemu: %s: line %zu is cut short; the events before it are replayed\n", shown.c_str(),
                     recorded.cut_line);
    }
    for (std::size_t i = 0; i < recorded.events.size(); ++i) {
        // A gap is only reported; the plan makes no step from it.
        if (recorded.events[i].kind != session::Kind::gap) continue;
        std::fprintf(stderr, "kxemu: %s: line %zu: the recording lost events here (%s); the replay may differ\n",
                     shown.c_str(), recorded.line_numbers[i], pc::host::printable(recorded.events[i].text).c_str());
    }
    ReplayPlan plan(recorded, speed);

    PtyLink line;
    if (!line.open(error)) {
        std::fprintf(stderr, "kxemu: %s\n", error.c_str());
        return 2;
    }
    // Without our own hold on the slave, the master tells when the program
    // opens the line (the hang-up ends) and when it closes it again.
    line.release_slave();
    std::printf("device: %s\n", line.slave_name().c_str());
    // Standard output into a pipe is buffered, and a reader waiting for the device name would
    // otherwise not get it yet.
    std::fflush(stdout);

    std::vector<std::uint8_t> pending;
    std::array<std::uint8_t, 512> buffer{};
    bool closed = false;
    while (stop_requested == 0 && !closed) {
        const std::int64_t now = now_us();
        if (plan.is_open()) {
            auto due = plan.take_due(now);
            pending.insert(pending.end(), due.begin(), due.end());
            // The end needs an empty queue as well, because a run counts as played once taken,
            // even while its bytes still wait to be written.
            if (plan.all_played() && pending.empty() && now >= plan.give_up_us()) break;
        }
        while (!pending.empty()) {
            const auto io = line.write_byte(pending.front());
            if (io != PtyLink::Io::done) break;
            // A byte leaves the queue only after the line accepted it; otherwise it stays first
            // and is tried again on a later turn.
            pending.erase(pending.begin());
        }
        if (!plan.is_open()) {
            // Before the program opens the line the master only shows a
            // hang-up, at once: look again every few milliseconds.
            const timespec pause{0, 5'000'000L};
            ::ppoll(nullptr, 0, &pause, &wait_mask);
            pollfd look{line.master_fd(), POLLIN, 0};
            // With a zero timeout this only samples the state; the absence of a hang-up means the
            // program has the line open.
            if (::poll(&look, 1, 0) >= 0 && (look.revents & POLLHUP) == 0) plan.opened(now_us());
            continue;
        }
        // Waking at least about once a second bounds the wait even when nothing is due.
        std::int64_t wake = now + 1'000'000;
        if (const auto due = plan.next_due_us()) wake = std::min(wake, *due);
        if (plan.all_played()) wake = std::min(wake, plan.give_up_us());
        // POLLOUT is asked for only with bytes queued; an idle writable line would end each wait
        // at once and keep the loop spinning.
        pollfd fd{line.master_fd(), static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        // An overdue wake gives 0. The upper bound becomes 999'999'000 ns, below the full second
        // that tv_nsec may not reach.
        const std::int64_t wait_us = std::clamp<std::int64_t>(wake - now_us(), 0, 999'999);
        const timespec timeout{0, static_cast<long>(wait_us * 1000)};
        const int ready = ::ppoll(&fd, 1, &timeout, &wait_mask);
        // An interrupted wait is no failure: the loop goes round and tests stop_requested again.
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "kxemu: ppoll: %s\n", std::strerror(errno));
            break;
        }
        if (ready <= 0) continue;
        if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
            std::size_t count = 0;
            const auto io = line.read(buffer, count);
            if (io == PtyLink::Io::done) {
                // The clock is read again because "now" dates from before the wait.
                plan.program_sent(buffer.data(), count, now_us());
            } else if (io == PtyLink::Io::hung_up || io == PtyLink::Io::failed) {
                closed = true;  // the program closed the line: it has ended
            }
        }
    }
    std::string verdict;
    const bool equal = plan.verdict(verdict);
    std::printf("replay: %s\n", verdict.c_str());
    return equal ? 0 : 1;
}

}  // namespace kxemu
