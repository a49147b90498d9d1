// The machine of the core alone, without any host adapter: a halt on a
// manual clock moves to the next event, a hooked user tick runs at the PC
// rate, the keyboard services end a wait when no key can come, and the
// UARTs sit at the BIOS's addresses with their IRQ lines.
#include <gtest/gtest.h>

#include <memory>

#include "pc/cpu.h"
#include "pc/hardware.h"
#include "pc/hardware_calls.h"
#include "pc/machine.h"

namespace {

int g_ticks = 0;
void count_tick() { ++g_ticks; }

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
