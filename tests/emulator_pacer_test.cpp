// The instrument emulator's output pacing and job queue.
#include "outbox.h"
#include "pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using kxemu::Clock;
using kxemu::Job;
using kxemu::Outbox;
using kxemu::Pacer;

// The clock's epoch serves as the start. No test here reads the real clock, so the results do not
// depend on the machine's load.
const Clock::time_point t0{};

TEST(EmulatorPacer, CharacterTimeIsTenBitsAtTheBaudRate) { EXPECT_EQ(Pacer(4800, t0).character_time(), 2'083'333ns); }

// Adding the rounded character time of 2083333 ns 4800 times would end 1600 ns short of 10 s. The
// due time therefore has to come from the count of bytes since the start, not from a running sum.
TEST(EmulatorPacer, OnTimeBytesDoNotDrift) {
    Pacer pacer(4800, t0);
    for (int k = 0; k < 4800; ++k) pacer.sent(pacer.next_due());
    // 4800 characters of 10 bits take exactly 10 s, with no rounding summed up.
    EXPECT_EQ(pacer.next_due(), t0 + 10s);
    for (int k = 0; k < 2400; ++k) pacer.sent(pacer.next_due());
    EXPECT_EQ(pacer.next_due(), t0 + 15s);
}

TEST(EmulatorPacer, SlightlyLateByteLetsTheNextCatchUp) {
    Pacer pacer(4800, t0);
    pacer.sent(t0);
    pacer.sent(pacer.next_due() + 1ms);  // half a character late
    // The count goes on from t0: the third byte is due at 4.17 ms, not at 5.17 ms, one character
    // after the late one.
    EXPECT_EQ(pacer.next_due(), t0 + 2 * pacer.character_time());
}

TEST(EmulatorPacer, ByteLateByACharacterOrMoreRestartsTheCount) {
    Pacer pacer(4800, t0);
    pacer.sent(t0);
    // A delay of exactly one character already restarts the count, the second value lies well
    // beyond it. Catching up from there would send bytes faster than the line can carry them.
    for (const auto lateness : {pacer.character_time(), std::chrono::nanoseconds(5ms)}) {
        const Clock::time_point late = pacer.next_due() + lateness;
        pacer.sent(late);
        EXPECT_EQ(pacer.next_due(), late + pacer.character_time());
    }
}

TEST(EmulatorPacer, FirstByteAfterAnIdleLineGoesAtOnceAndTheNextOneCharacterLater) {
    Pacer pacer(4800, t0);
    const Clock::time_point later = t0 + 3s;
    EXPECT_LE(pacer.next_due(), later);
    pacer.sent(later);
    EXPECT_EQ(pacer.next_due(), later + pacer.character_time());
}

TEST(EmulatorCountingPattern, ByteKIsKModulo256) {
    const std::string pattern = kxemu::counting_pattern(600);
    ASSERT_EQ(pattern.size(), 600u);
    // 600 bytes pass the wrap twice: byte 256 is 0 again and byte 599 is 87.
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        ASSERT_EQ(static_cast<unsigned char>(pattern[k]), k % 256) << "byte " << k;
    }
}

// Sends everything the outbox holds, one byte per character time, and
// returns the bytes and the log of milestones.
std::string drain(Outbox& outbox, Pacer& pacer, std::vector<std::string>& milestones, int limit = 1000) {
    std::string sent;
    // The limit ends the loop for a job that repeats without end. No time is waited for; each byte
    // is taken to go out exactly when it is ready.
    while (limit-- > 0) {
        const auto ready = outbox.ready_at(pacer);
        if (!ready) break;
        // Read before advance, which moves on to the next byte.
        sent.push_back(static_cast<char>(outbox.next_byte()));
        pacer.sent(*ready);
        const kxemu::Progress progress = outbox.advance(*ready);
        // Both can be set by the same byte, as for a job of one byte, so these are two separate
        // checks with the start first.
        if (progress.started) milestones.push_back("start " + progress.label + " " + std::to_string(progress.round));
        if (progress.finished) milestones.push_back("done " + progress.label + " " + std::to_string(progress.round));
    }
    return sent;
}

TEST(EmulatorOutbox, SendsJobsInOrderWithRepeatsAndMilestones) {
    Outbox outbox;
    Pacer pacer(4800, t0);
    // Two rounds of two bytes, then one of a single byte. Each round reports its own start and
    // end.
    outbox.add(Job{"a", "xy", 2, {}, t0});
    outbox.add(Job{"empty", "", 1, {}, t0});  // nothing to send: not queued
    outbox.add(Job{"b", "z", 1, {}, t0});
    std::vector<std::string> milestones;

    EXPECT_EQ(drain(outbox, pacer, milestones), "xyxyz");
    EXPECT_EQ(milestones,
              (std::vector<std::string>{"start a 1", "done a 1", "start a 2", "done a 2", "start b 1", "done b 1"}));
    EXPECT_TRUE(outbox.empty());
}

TEST(EmulatorOutbox, WaitsForTheStartTimeAndTheGapBetweenRounds) {
    Outbox outbox;
    Pacer pacer(4800, t0);
    // The first byte waits for the start time although the line is free. After the second, the
    // last of the round, the gap of 500 ms counts from that byte and outweighs the character time
    // of about 2 ms.
    outbox.add(Job{"a", "xy", 2, 500ms, t0 + 1s});
    EXPECT_EQ(outbox.ready_at(pacer), t0 + 1s);
    outbox.advance(t0 + 1s);
    pacer.sent(t0 + 1s);
    const Clock::time_point last = *outbox.ready_at(pacer);
    outbox.advance(last);
    pacer.sent(last);
    EXPECT_EQ(outbox.ready_at(pacer), last + 500ms);
}

TEST(EmulatorOutbox, EndlessJobRunsUntilCleared) {
    Outbox outbox;
    Pacer pacer(4800, t0);
    // A repeat count of 0 means without end. The limit of 9 stops in the middle of the fifth
    // round, and clear still removes the begun job, which withdraw would leave.
    outbox.add(Job{"a", "xy", 0, {}, t0});
    std::vector<std::string> milestones;
    EXPECT_EQ(drain(outbox, pacer, milestones, 9), "xyxyxyxyx");
    EXPECT_EQ(outbox.clear(), 1u);
    EXPECT_FALSE(outbox.ready_at(pacer).has_value());
}

}  // namespace
