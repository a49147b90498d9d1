// The machine of the core alone, without any host adapter: a halt on a
// manual clock moves to the next event, a hooked user tick runs at the PC
// rate, an idle halt waits for host input alone and then makes up every
// tick, the keyboard services end a wait when no key can come, and the
// UARTs sit at the BIOS's addresses with their IRQ lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pc/cpu.h"
#include "pc/hardware.h"
#include "pc/hardware_calls.h"
#include "pc/machine.h"

namespace {

int g_ticks = 0;
void count_tick() { ++g_ticks; }

// A host whose waits return at once: it notes how long each wait might
// have lasted, and lets something happen while the host is said to wait
// (time passes, a key is typed) before its sources are found ready.
class ScriptedPoller final : public pc::HostPoller {
public:
    std::vector<pc::Micros> timeouts_us;
    std::function<void()> meanwhile;

    const std::vector<pc::PollReady>& wait(const std::vector<pc::PollEntry>& entries, pc::Micros timeout_us) override {
        timeouts_us.push_back(timeout_us);
        ready_.clear();
        if (meanwhile) {
            std::exchange(meanwhile, nullptr)();
            for (const auto& entry : entries) ready_.push_back({entry.source, {.readable = true}});
        }
        return ready_;
    }
    void forget(const pc::HostSource*) override {}

private:
    std::vector<pc::PollReady> ready_;
};

// The terminal: a key is there whenever the poller finds it ready.
class KeySource final : public pc::HostSource {
public:
    explicit KeySource(pc::Machine& machine) : machine_(machine) { machine_.add_host_source(this); }
    ~KeySource() override { machine_.remove_host_source(this); }
    pc::WaitHandle wait_handle() const override { return 5; }
    void on_ready(pc::HostEvents) override { machine_.push_key(0x1E61); }

private:
    pc::Machine& machine_;
};

class MachineCoreTest : public ::testing::Test {
protected:
    MachineCoreTest() : machine_(make_clock()), scope_(machine_) {}

    pc::ManualClock& clock() { return *clock_; }
    pc::Machine& machine() { return machine_; }

private:
    std::unique_ptr<pc::ManualClock> make_clock() {
        auto clock = std::make_unique<pc::ManualClock>();
        clock_ = clock.get();
        return clock;
    }

    pc::ManualClock* clock_ = nullptr;
    pc::Machine machine_;
    pc::MachineScope scope_;
};

TEST_F(MachineCoreTest, HaltMovesTheClockToTheNextEventAndRunsIt) {
    std::string order;
    machine().schedule_at(700, [&] { order += 'b'; });
    machine().schedule_at(300, [&] { order += 'a'; });
    machine().halt();
    EXPECT_EQ(clock().now_us(), 300);
    EXPECT_EQ(order, "a");
    machine().delay(1);
    EXPECT_EQ(clock().now_us(), 1300);
    EXPECT_EQ(order, "ab");
}

TEST_F(MachineCoreTest, AHookedUserTickRunsEighteenTimesASecond) {
    g_ticks = 0;
    EXPECT_FALSE(machine().has_events()) << "no tick while 0x1C is the BIOS's";
    pc::setvect(pc::Cpu::user_tick_vector, count_tick);
    machine().delay(1000);
    EXPECT_EQ(g_ticks, 18);
    machine().delay(10'000);
    EXPECT_EQ(g_ticks, 200) << "1193182 / 65536 Hz over 11 s";
}

// Idle (only ticks pending, the caller lets them wait) the host waits for
// input with no time-out; anything else that is due keeps its wake-up.
TEST(MachineIdleTest, NothingDueWaitsForHostInputWithNoTimeOut) {
    pc::Machine machine(std::make_unique<pc::RealClock>());
    pc::MachineScope scope(machine);
    auto owned = std::make_unique<ScriptedPoller>();
    ScriptedPoller& poller = *owned;
    machine.set_poller(std::move(owned));
    KeySource keys(machine);
    pc::setvect(pc::Cpu::user_tick_vector, count_tick);
    const pc::Micros tick_us = machine.hardware().timer().due_us(1) - machine.now_us();

    machine.halt(pc::Machine::any_lateness);
    EXPECT_EQ(poller.timeouts_us.back(), -1) << "nothing due";
    machine.halt();
    EXPECT_GE(poller.timeouts_us.back(), 0);
    EXPECT_LE(poller.timeouts_us.back(), tick_us) << "single ticks counted: each wakes the host";
    machine.halt(220'000);
    EXPECT_GT(poller.timeouts_us.back(), 0);
    EXPECT_LE(poller.timeouts_us.back(), tick_us + 220'000) << "ticks gathering for a bounded time";
    const pc::Machine::EventId refresh = machine.schedule_in(1'000'000, [] {});
    machine.halt(pc::Machine::any_lateness);
    EXPECT_GT(poller.timeouts_us.back(), 0);
    EXPECT_LE(poller.timeouts_us.back(), 1'000'000) << "an event that is no tick is due";
    machine.cancel(refresh);
}

// A key after an idle minute: the ticks of that minute all reach the
// handler, one call each, before the wait ends and the key can be read;
// none is dropped as after a suspended process.
TEST_F(MachineCoreTest, AKeyAfterAnIdleMinuteComesAfterEveryTickOfThatMinute) {
    g_ticks = 0;
    static std::vector<bool> key_waiting_at_tick;
    key_waiting_at_tick.clear();
    pc::setvect(pc::Cpu::user_tick_vector, [] {
        ++g_ticks;
        key_waiting_at_tick.push_back(pc::machine().keyboard().peek() != 0);
    });
    auto owned = std::make_unique<ScriptedPoller>();
    owned->meanwhile = [this] { clock().advance_us(60'000'000); };
    machine().set_poller(std::move(owned));
    KeySource keys(machine());

    machine().halt(pc::Machine::any_lateness);
    int expected = 0;
    while (machine().hardware().timer().due_us(expected + 1) <= 60'000'000) ++expected;
    EXPECT_EQ(expected, 1092);
    EXPECT_EQ(g_ticks, expected);
    EXPECT_EQ(std::count(key_waiting_at_tick.begin(), key_waiting_at_tick.end(), false), 0);
    EXPECT_EQ(machine().bios_key_read(), 0x1E61) << "the key waits for the program";
    machine().halt();
    EXPECT_EQ(g_ticks, expected + 1) << "ticking goes on normally";
}

TEST_F(MachineCoreTest, KeyReadEndsWhenNoKeyCanCome) {
    machine().schedule_in(5000, [this] { machine().push_key(0x1E61); });
    EXPECT_EQ(machine().bios_key_read(), 0x1E61) << "waited for the scheduled key";
    EXPECT_EQ(clock().now_us(), 5000);
    EXPECT_EQ(machine().bios_key_read(), 0) << "nothing scheduled, nothing to poll";
}

TEST_F(MachineCoreTest, UartsAtTheBiosAddressesWithTheirIrqLines) {
    const std::uint16_t* com_table = machine().low_memory() + pc::Machine::com_table_word;
    const int irqs[] = {4, 3, 4, 3};
    for (int n = 1; n <= 4; ++n) {
        const auto& uart = machine().hardware().uart(n);
        EXPECT_EQ(com_table[n - 1], uart.base()) << "COM" << n;
        EXPECT_EQ(uart.irq(), irqs[n - 1]) << "COM" << n;
        pc::outportb(static_cast<std::uint16_t>(uart.base() + 7), static_cast<std::uint8_t>(0x50 + n));
        EXPECT_EQ(pc::inportb(static_cast<std::uint16_t>(uart.base() + 7)), 0x50 + n) << "scratch register of COM" << n;
    }
    const std::uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(com_table[n - 1], bases[n - 1]) << "COM" << n;
}

}  // namespace
