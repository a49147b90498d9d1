// Fuzz target for the replay planners: an arbitrary session file played by
// the emulator's plan (kxemu --replay) and its keys fed by the program's
// key replay (--replay-keys), at a speed the first byte chooses, against a
// program whose bytes the second byte shapes (bit i: at the i-th run of
// the instrument the program sends the bytes recorded before it, else
// nothing). The properties: every time planned lies between the start and
// the latest time a session can reach (nothing overflows); each run is
// played once, in order, when it is due; a program that sent the recorded
// bytes is found equal; the recorded keys go in, in order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pc/bios_keyboard.h"
#include "pc/host/key_replay.h"
#include "pc/host/session_file.h"
#include "replay.h"

namespace {

namespace session = pc::host::session;

constexpr double speeds[] = {0.01, 0.5, 1.0, 8.0, 1000.0, 1e-300, 1e300};
constexpr std::int64_t start_us = 1'000'000;

// Far beyond every time a plan can give: the start, one gap and the waits
// for each event, with room to spare.
std::int64_t horizon(std::size_t events) {
    return start_us + static_cast<std::int64_t>(events + 2) * (session::max_time_us + 20'000'000);
}

void play_instrument_side(const session::Session& s, double speed, unsigned program_sends) {
    std::vector<std::uint8_t> recorded_tx;
    for (const auto& e : s.events)
        if (e.kind == session::Kind::tx) recorded_tx.insert(recorded_tx.end(), e.bytes.begin(), e.bytes.end());

    kxemu::ReplayPlan plan(s, speed);
    KXFUZZ_CHECK(!plan.next_due_us());
    plan.opened(start_us);
    std::int64_t now = start_us;
    std::size_t sent = 0, run = 0;
    const std::int64_t latest = horizon(s.events.size());
    while (const auto due = plan.next_due_us()) {
        KXFUZZ_CHECK(*due >= start_us && *due <= latest);
        if (*due > now) KXFUZZ_CHECK(plan.take_due(*due - 1).empty());
        now = std::max(now, *due);
        const auto bytes = plan.take_due(now);
        KXFUZZ_CHECK(!bytes.empty());
        // The program answers with what the recording holds up to the
        // next run's place, or keeps silent.
        if ((program_sends >> (run++ % 8) & 1) != 0 && sent < recorded_tx.size()) {
            plan.program_sent(recorded_tx.data() + sent, recorded_tx.size() - sent, now);
            sent = recorded_tx.size();
        }
    }
    KXFUZZ_CHECK(plan.all_played());
    KXFUZZ_CHECK(plan.give_up_us() >= now && plan.give_up_us() <= latest);
    if (sent < recorded_tx.size()) plan.program_sent(recorded_tx.data() + sent, recorded_tx.size() - sent, now);
    std::string verdict;
    KXFUZZ_CHECK(plan.verdict(verdict));
}

void feed_keys(const session::Session& s, double speed) {
    auto clock = std::make_unique<pc::ManualClock>();
    pc::ManualClock& time = *clock;
    pc::Machine machine(std::move(clock));
    time.set_us(start_us);
    const auto keys = pc::host::KeyReplay::keys_of(s);
    pc::host::KeyReplay replay(machine, keys, speed);
    std::vector<std::uint16_t> fed;
    auto take = [&] {
        // By emptiness, not by the word: 0000 is a key too (Ctrl+Break).
        while (!machine.keyboard().empty()) fed.push_back(machine.take_key_if([](std::uint16_t) { return true; }));
    };
    // The line as recorded, each event at its recorded time after the start.
    for (const auto& e : s.events) {
        time.set_us(std::max(time.now_us(), start_us + e.time_us));
        machine.service();
        take();
        if (e.kind == session::Kind::rx) replay.received(e.bytes);
        if (e.kind == session::Kind::tx)
            for (const auto b : e.bytes) replay.sent(b);
    }
    // Each key is due within one gap and the late fallback of the last.
    for (std::size_t i = 0; i <= keys.size(); ++i) {
        time.advance_us(session::max_time_us + 10'000'000);
        machine.service();
        take();
    }
    KXFUZZ_CHECK(time.now_us() <= horizon(s.events.size() + keys.size()));
    // In order; all of them unless more than the keyboard buffer holds
    // fell due at one instant (the program takes none in between here).
    std::size_t k = 0;
    for (const auto word : fed) {
        while (k < keys.size() && keys[k].word != word) ++k;
        KXFUZZ_CHECK(k++ < keys.size());
    }
    KXFUZZ_CHECK(fed.size() == keys.size() || keys.size() > pc::BiosKeyboard::buffer_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const double speed = speeds[data[0] % std::size(speeds)];
    const unsigned program_sends = data[1];
    session::Session s;
    std::string error;
    if (!session::parse(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), s, error)) return 0;
    // Sums of a gap for every event stay in range up to this many.
    if (s.events.size() > 1000) return 0;
    play_instrument_side(s, speed, program_sends);
    feed_keys(s, speed);
    return 0;
}
