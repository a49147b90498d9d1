// Feeds the keys of a session file back into the keyboard buffer, for
// replaying a session against the program (kxemu --replay on the line).
// A key goes in once the program has received and sent as many bytes as
// it had when the key was recorded, after the recorded gap since the last
// of those (divided by the speed); so the keys keep their place in the
// exchange whatever the line's timing. A key whose place never comes (the
// program went another way) goes in five seconds late all the same, so
// the recorded end key still ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/host/line_observer.h"
#include "pc/host/session_file.h"
#include "pc/machine.h"

namespace pc::host {

class KeyReplay final : public LineObserver {
public:
    struct Key {
        std::uint16_t word = 0;
        std::int64_t time_us = 0;     // in the recording
        std::uint64_t rx_before = 0;  // bytes received before it
        std::uint64_t tx_before = 0;  // bytes sent before it
        std::int64_t rx_time_us = 0;  // when the last of those arrived
        std::int64_t tx_time_us = 0;  // when the last of those went out
    };

    // The keys of a session, each with its place in the exchange.
    static std::vector<Key> keys_of(const session::Session& session);

    KeyReplay(Machine& machine, std::vector<Key> keys, double speed);
    ~KeyReplay() override;
    KeyReplay(const KeyReplay&) = delete;
    KeyReplay& operator=(const KeyReplay&) = delete;

    void received(std::span<const std::uint8_t> bytes) override;
    void sent(std::uint8_t byte) override;

private:
    void plan();
    void feed();

    Machine& machine_;
    std::vector<Key> keys_;
    double speed_;
    std::size_t next_ = 0;
    Micros start_us_;
    std::uint64_t rx_ = 0, tx_ = 0;
    Micros rx_at_us_ = 0, tx_at_us_ = 0, key_at_us_ = 0;
    std::int64_t key_time_us_ = 0;  // recorded time of the key fed last
    Machine::EventId due_ = 0;
    bool due_is_fallback_ = false;
};

}  // namespace pc::host
