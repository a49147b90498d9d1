// Recorded keys back into the keyboard buffer, in their place in the exchange.
#include "pc/host/key_replay.h"

#include <algorithm>

namespace pc::host {

namespace {
constexpr Micros late_us = 5'000'000;
}

std::vector<KeyReplay::Key> KeyReplay::keys_of(const session::Session& s) {
    std::vector<Key> keys;
    std::uint64_t rx = 0, tx = 0;
    std::int64_t rx_time = 0, tx_time = 0;
    for (const auto& e : s.events) {
        if (e.kind == session::Kind::rx) {
            rx += e.bytes.size();
            rx_time = e.time_us;
        } else if (e.kind == session::Kind::tx) {
            tx += e.bytes.size();
            tx_time = e.time_us;
        } else if (e.kind == session::Kind::key) {
            keys.push_back({e.key, e.time_us, rx, tx, rx_time, tx_time});
        }
    }
    return keys;
}

KeyReplay::KeyReplay(Machine& machine, std::vector<Key> keys, double speed)
    : machine_(machine), keys_(std::move(keys)), speed_(speed > 0 ? speed : 1.0), start_us_(machine.now_us()) {
    key_at_us_ = start_us_;
    plan();
}

KeyReplay::~KeyReplay() {
    if (due_ != 0) machine_.cancel(due_);
}

void KeyReplay::received(std::span<const std::uint8_t> bytes) {
    rx_ += bytes.size();
    rx_at_us_ = machine_.now_us();
    if (next_ < keys_.size() && rx_ >= keys_[next_].rx_before) plan();
}

void KeyReplay::sent(std::uint8_t) {
    ++tx_;
    tx_at_us_ = machine_.now_us();
    if (next_ < keys_.size() && tx_ >= keys_[next_].tx_before) plan();
}

// When the next key is due: after the latest of its anchors (the previous
// key, the last byte received, the last byte sent before it) by the
// recorded gap; until its byte counts are reached, only the late fallback.
void KeyReplay::plan() {
    if (next_ >= keys_.size()) return;
    const Key& k = keys_[next_];
    const bool in_place = rx_ >= k.rx_before && tx_ >= k.tx_before;
    if (due_ != 0 && !(due_is_fallback_ && in_place)) return;
    if (due_ != 0) machine_.cancel(due_);
    // Each gap is at most max_time_us, so these sums stay in range.
    Micros when = key_at_us_ + session::scaled_gap(k.time_us, key_time_us_, speed_);
    if (in_place) {
        if (k.rx_before > 0 && k.rx_time_us >= key_time_us_)
            when = std::max(when, rx_at_us_ + session::scaled_gap(k.time_us, k.rx_time_us, speed_));
        if (k.tx_before > 0 && k.tx_time_us >= key_time_us_)
            when = std::max(when, tx_at_us_ + session::scaled_gap(k.time_us, k.tx_time_us, speed_));
    } else {
        when += late_us;
    }
    due_is_fallback_ = !in_place;
    due_ = machine_.schedule_at(std::max(when, machine_.now_us()), [this] { feed(); });
}

void KeyReplay::feed() {
    due_ = 0;
    const Key& k = keys_[next_++];
    machine_.push_key(k.word);
    key_at_us_ = machine_.now_us();
    key_time_us_ = k.time_us;
    plan();
}

}  // namespace pc::host
