// The replay's plan: when each recorded run of the instrument goes out, how
// it waits for the program, and what it says at the end.
#include "replay.h"

#include <gtest/gtest.h>

namespace session = pc::host::session;

namespace {

session::Session parsed(const std::string& events) {
    session::Session s;
    std::string error;
    EXPECT_TRUE(session::parse(std::string(session::magic) + "\n" + events, s, error)) << error;
    return s;
}

// The instrument speaks 1 s after the opening; the program asks at 2 s and
// the instrument answers 0.5 s after the question's last byte.
const char* const exchange =
    "     100000 open COM1 /dev/pts/1\n"
    "    1100000 rx 41 |A|\n"
    "    2000000 tx 51 |Q|\n"
    "    2100000 tx 3F |?|\n"
    "    2600000 rx 42 |B|\n"
    "    3000000 end 0\n";

}  // namespace

TEST(ReplayPlan, KeepsTheRecordedGapsFromTheOpeningAndFromTheProgramsBytes) {
    kxemu::ReplayPlan plan(parsed(exchange), 2.0);
    EXPECT_FALSE(plan.next_due_us()) << "nothing before the program opens the line";
    plan.opened(10'000'000);
    EXPECT_EQ(plan.next_due_us(), 10'500'000);  // 1 s recorded, at double speed
    EXPECT_TRUE(plan.take_due(10'499'999).empty());
    EXPECT_EQ(plan.take_due(10'500'000), std::vector<std::uint8_t>{0x41});

    // The answer waits for the program's question, however late it comes.
    const std::uint8_t q[] = {0x51, 0x3F};
    plan.program_sent(q, 1, 11'000'000);
    EXPECT_EQ(plan.next_due_us(), 11'000'000 + kxemu::ReplayPlan::wait_limit_us);
    plan.program_sent(q + 1, 1, 20'000'000);
    EXPECT_EQ(plan.next_due_us(), 20'250'000);
    EXPECT_EQ(plan.take_due(20'250'000), std::vector<std::uint8_t>{0x42});
    EXPECT_TRUE(plan.all_played());

    std::string verdict;
    EXPECT_TRUE(plan.verdict(verdict));
    EXPECT_EQ(verdict, "equal: the program sent the 2 bytes the recorded program sent");
}

TEST(ReplayPlan, AProgramThatNeverAsksGetsTheAnswerAfterTheWaitLimit) {
    kxemu::ReplayPlan plan(parsed(exchange), 1.0);
    plan.opened(0);
    ASSERT_EQ(plan.take_due(1'000'000).size(), 1u);
    EXPECT_EQ(plan.next_due_us(), 1'000'000 + kxemu::ReplayPlan::wait_limit_us);
}

TEST(ReplayPlan, NamesTheFirstDifferenceWithItsPlaceAndBothBytes) {
    const struct {
        std::vector<std::uint8_t> sent;
        std::string verdict;
    } cases[] = {
        {{0x51, 0x21},
         "different: first difference at byte 1 of the program's output (session line 5, at 2.100000 s): "
         "recorded 0x3F '?', the program sent 0x21 '!'"},
        {{0x51},
         "different: first difference at byte 1 of the program's output (session line 5, at 2.100000 s): "
         "recorded 0x3F '?', the program sent nothing more (1 of 2 bytes)"},
        {{0x51, 0x3F, 0x0D, 0x0A},
         "different: first difference at byte 2 of the program's output: the recording ends there, the "
         "program sent 0x0D and 1 bytes more"},
    };
    for (const auto& c : cases) {
        kxemu::ReplayPlan plan(parsed(exchange), 1.0);
        plan.opened(0);
        plan.program_sent(c.sent.data(), c.sent.size(), 5);
        std::string verdict;
        EXPECT_FALSE(plan.verdict(verdict));
        EXPECT_EQ(verdict, c.verdict);
    }
}

// A run recorded at a time no session reaches (the file's reader refuses
// such times; the plan fed one directly) is due as late as the plan can
// say, never at once.
TEST(ReplayPlan, ARunAtTheEndOfTimeIsNeverDueEarly) {
    session::Session s;
    for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1'000}, INT64_MAX - 1, INT64_MAX}) {
        session::Event e;
        e.time_us = t;
        e.kind = t == 0 ? session::Kind::open : session::Kind::rx;
        e.bytes = {0x41};
        s.events.push_back(e);
        s.line_numbers.push_back(s.events.size() + 1);
    }
    kxemu::ReplayPlan plan(s, 0.5);
    plan.opened(1'000'000);
    EXPECT_EQ(plan.take_due(1'002'000).size(), 1u);
    const auto due = plan.next_due_us();
    ASSERT_TRUE(due);
    EXPECT_GT(*due, 1'000'000'000'000'000) << "due at " << *due;
    EXPECT_GT(plan.give_up_us(), 1'000'000'000'000'000);
}
