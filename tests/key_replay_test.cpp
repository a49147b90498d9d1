// Recorded keys fed back in their place in the exchange, on a machine with
// a manual clock.
#include "pc/host/key_replay.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// R pressed 0.2 s after the instrument's "A", Alt+X 0.5 s after the
// program's reply "Q" went out.
const char* const recording =
    "# kxmodul session 1\n"
    "      100000 open COM1 /dev/pts/1\n"
    "     1000000 rx 41 |A|\n"
    "     1200000 key 1352 R\n"
    "     2000000 tx 51 |Q|\n"
    "     2500000 key 2D00 Alt+X\n";

class KeyReplayTest : public kxtest::MachineTest {
protected:
    std::unique_ptr<pc::host::KeyReplay> replay(double speed) {
        pc::host::session::Session s;
        std::string error;
        EXPECT_TRUE(pc::host::session::parse(recording, s, error)) << error;
        return std::make_unique<pc::host::KeyReplay>(machine(), pc::host::KeyReplay::keys_of(s), speed);
    }
    // The clock at t_us and everything due by then run.
    void run_to(pc::Micros t_us) {
        clock().set_us(t_us);
        machine().service();
    }
    std::uint16_t waiting_key() {
        return machine().take_key_if([](std::uint16_t) { return true; });
    }
};

TEST_F(KeyReplayTest, AKeyWaitsForItsPlaceThenKeepsItsGap) {
    auto keys = replay(2.0);
    const std::uint8_t a = 0x41;
    clock().set_us(3'000'000);  // the instrument is late: 3 s instead of 1 s
    keys->received(std::span(&a, 1));
    run_to(3'099'999);
    EXPECT_EQ(waiting_key(), 0) << "R before 0.2 s / 2 after the byte";
    run_to(3'100'000);
    EXPECT_EQ(waiting_key(), 0x1352);

    // Alt+X only after the program's reply, 0.25 s after it.
    run_to(4'000'000);
    EXPECT_EQ(waiting_key(), 0) << "Alt+X before the reply";
    keys->sent(0x51);
    run_to(4'249'999);
    EXPECT_EQ(waiting_key(), 0);
    run_to(4'250'000);
    EXPECT_EQ(waiting_key(), 0x2D00);
}

TEST_F(KeyReplayTest, AKeyWhosePlaceNeverComesGoesInFiveSecondsLate) {
    auto keys = replay(1.0);
    run_to(1'200'000 + 5'000'000 - 1);
    EXPECT_EQ(waiting_key(), 0);
    run_to(1'200'000 + 5'000'000);
    EXPECT_EQ(waiting_key(), 0x1352);
}

// A key recorded at a time no session reaches (the file's reader refuses
// such times; a planner fed one directly) waits as long as it can, and
// comes neither at once nor before its place.
TEST_F(KeyReplayTest, AKeyAtTheEndOfTimeNeverComesEarly) {
    std::vector<pc::host::KeyReplay::Key> keys = {
        {0x1352, 1'000, 0, 0, 0, 0},
        {0x2D00, INT64_MAX, 0, 0, 0, 0},
    };
    pc::host::KeyReplay replay(machine(), std::move(keys), 0.5);
    run_to(2'000);
    EXPECT_EQ(waiting_key(), 0x1352);
    run_to(1'000'000'000);
    EXPECT_EQ(waiting_key(), 0) << "the second key came at once";
}

}  // namespace
