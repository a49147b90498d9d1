// The machine's event queue: time order, order of scheduling at equal
// times, cancelling by id (also of events already run), and when a wait
// must end while deferrable events may gather.
#include "pc/event_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::EventQueue;
using pc::Micros;

// Runs everything due at now_us.
void run_due(EventQueue& queue, Micros now_us) {
    while (auto action = queue.take_due(now_us)) (*action)();
}

TEST(EventQueue, RunsInTimeOrderAndEqualTimesInSchedulingOrder) {
    EventQueue queue;
    std::string order;
    queue.schedule_at(30, [&] { order += 'c'; });
    queue.schedule_at(10, [&] { order += 'a'; });
    queue.schedule_at(30, [&] { order += 'd'; });
    queue.schedule_at(20, [&] { order += 'b'; });
    run_due(queue, 25);
    EXPECT_EQ(order, "ab") << "nothing before its time";
    run_due(queue, 30);
    EXPECT_EQ(order, "abcd");
    EXPECT_TRUE(queue.empty());
}

TEST(EventQueue, CancelRemovesOnlyThatEvent) {
    struct Case {
        const char* name;
        int cancelled;  // index into the four events below
        const char* runs;
    } cases[] = {
        {"the first", 0, "bcd"},
        {"one of two at the same time", 1, "acd"},
        {"the other of them", 2, "abd"},
        {"the last", 3, "abc"},
    };
    for (const auto& c : cases) {
        EventQueue queue;
        std::string order;
        const EventQueue::EventId ids[] = {
            queue.schedule_at(5, [&] { order += 'a'; }),
            queue.schedule_at(7, [&] { order += 'b'; }),
            queue.schedule_at(7, [&] { order += 'c'; }),
            queue.schedule_at(9, [&] { order += 'd'; }),
        };
        queue.cancel(ids[c.cancelled]);
        queue.cancel(ids[c.cancelled]);  // twice changes nothing
        run_due(queue, 100);
        EXPECT_EQ(order, c.runs) << c.name;
        EXPECT_TRUE(queue.empty()) << c.name;
    }
}

TEST(EventQueue, CancellingAnEventThatRanLeavesTheOthers) {
    EventQueue queue;
    int runs = 0;
    const auto early = queue.schedule_at(1, [&] { ++runs; });
    queue.schedule_at(2, [&] { ++runs; });
    run_due(queue, 1);
    queue.cancel(early);
    EXPECT_FALSE(queue.empty());
    run_due(queue, 2);
    EXPECT_EQ(runs, 2);
}

TEST(EventQueue, WakeTimeLetsDeferrableEventsGather) {
    struct Case {
        const char* name;
        bool first_deferrable;
        Micros second_us;  // a plain event
        Micros lateness_us;
        Micros wake_us;
    } cases[] = {
        {"plain first event", false, 500, 1000, 100},
        {"deferrable, no lateness allowed", true, 500, 0, 100},
        {"deferrable, a plain event within the lateness", true, 500, 1000, 500},
        {"deferrable, the plain event beyond the lateness", true, 5000, 1000, 1100},
        {"deferrable, any lateness: the plain event", true, 5000, EventQueue::any_lateness, 5000},
    };
    for (const auto& c : cases) {
        EventQueue queue;
        queue.schedule_at(
            100, [] {}, c.first_deferrable);
        queue.schedule_at(c.second_us, [] {});
        EXPECT_EQ(queue.wake_us(c.lateness_us), c.wake_us) << c.name;
    }
    EXPECT_EQ(EventQueue{}.wake_us(0), -1) << "no event";
}

// An idle machine lets its ticks wait for whatever else wakes it: with only
// deferrable events and any lateness allowed, nothing ends the wait.
TEST(EventQueue, OnlyDeferrableEventsAndAnyLatenessMeanNothingIsDue) {
    EventQueue queue;
    const auto tick = [] {};
    for (Micros t = 100; t <= 300; t += 100) queue.schedule_at(t, tick, true);
    EXPECT_EQ(queue.wake_us(EventQueue::any_lateness), -1);
    EXPECT_EQ(queue.wake_us(1000), 1100) << "a bounded lateness still ends the wait";
    EXPECT_EQ(queue.wake_us(0), 100);
}

}  // namespace
