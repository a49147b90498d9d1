// The PC hardware models on a manual clock with a scripted link: UART
// registers and interrupt causes, the interrupt controller, delivery at
// service points, the timer tick and the I/O bus.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pc/hardware_calls.h"
#include "pc/hardware.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace {

using pc::Micros;
using pc::dos::inportb;
using pc::dos::outport;
using pc::dos::outportb;

constexpr std::uint16_t com1 = 0x3F8;
constexpr Micros tx_8n2_us = 2292;  // 11 bits at 4800 baud, rounded up
constexpr Micros rx_8n1_us = 2063;  // 10 bits at 4800 baud less 1 %, rounded up

// What the test handlers saw, in call order.
struct Log {
    std::string calls;                      // R byte, T transmitter empty, t tick, L line, M modem, - nothing
    std::vector<std::uint8_t> line_status;  // read by the handler on L
    std::vector<std::uint8_t> bytes;
    std::vector<Micros> byte_times;
    int stubborn_calls = 0;
    std::vector<bool> flag_during_call;
};
Log g_log;

// Like the program's handler: acknowledges first, services one cause.
void one_cause_handler() {
    g_log.flag_during_call.push_back(pc::machine().hardware().cpu().interrupts_enabled());
    const std::uint8_t iir = inportb(com1 + 2);
    outportb(0x20, 0x20);
    switch (iir) {
    case 0x04:
        g_log.calls += 'R';
        g_log.bytes.push_back(inportb(com1));
        g_log.byte_times.push_back(pc::machine().now_us());
        break;
    case 0x02: g_log.calls += 'T'; break;
    case 0x06:
        g_log.calls += 'L';
        g_log.line_status.push_back(inportb(com1 + 5));
        break;
    case 0x00:
        g_log.calls += 'M';
        inportb(com1 + 6);
        break;
    default: g_log.calls += '-'; break;
    }
}

// Acknowledges the controller but never the UART.
void stubborn_handler() {
    ++g_log.stubborn_calls;
    outportb(0x20, 0x20);
}

// Counts without acknowledging anything.
void silent_handler() { ++g_log.stubborn_calls; }

void tick_handler() { g_log.calls += 't'; }

class UartTest : public kxtest::MachineTest {
protected:
    UartTest() {
        ::setenv("LC_ALL", "C", 1);
        g_log = {};
        auto link = std::make_unique<kxtest::ScriptedLink>();
        link_ = link.get();
        hardware().uart(1).attach_link(std::move(link));
    }
    pc::Hardware& hardware() { return machine().hardware(); }
    void program_4800_8n2() {
        outportb(com1 + 3, 0x80);
        outport(com1, 0x0018);
        outportb(com1 + 3, 0x07);
    }
    // Handler on COM1's vector, IRQ4 unmasked, OUT2 on.
    void install(pc::InterruptHandler handler, std::uint8_t ier) {
        pc::dos::setvect(0x0C, handler);
        outportb(com1 + 1, ier);
        outportb(com1 + 4, 0x08);
        outportb(0x21, 0xB8 & ~0x10);
    }
    void run_until(Micros t_us) {
        while (machine().has_events() && machine().now_us() < t_us) machine().halt();
    }

    kxtest::ScriptedLink* link_;
};

TEST_F(UartTest, IdentificationFollowsThePriorityOfTheCauses) {
    program_4800_8n2();
    outportb(com1 + 1, 0x0F);
    outportb(com1 + 4, 0x08);
    link_->deliver({0x41, 0x42});
    clock().advance_us(10'000);
    machine().service();
    clock().advance_us(10'000);
    machine().service();  // the second overruns the first, unread meanwhile

    EXPECT_EQ(inportb(com1 + 2), 0x06);
    EXPECT_EQ(inportb(com1 + 5), 0x63);  // data ready, overrun, transmitter empty
    EXPECT_EQ(inportb(com1 + 2), 0x04);
    EXPECT_EQ(inportb(com1), 0x42);
    EXPECT_EQ(inportb(com1 + 2), 0x02);
    EXPECT_EQ(inportb(com1 + 2), 0x00);  // reading 0x02 acknowledged it
    EXPECT_EQ(inportb(com1 + 6), 0xBB);  // lines present, their deltas since the link came
    EXPECT_EQ(inportb(com1 + 2), 0x01);

    link_->hang_up();
    EXPECT_EQ(inportb(com1 + 2), 0x00);
    EXPECT_EQ(inportb(com1 + 6), 0x0B);  // lines dropped
}

// A holding and a shift register: a written byte goes on the line at once
// and frees the holding register; the next waits there until the line has
// carried the first for one character time.
TEST_F(UartTest, TransmitterHoldsTheNextByteWhileTheLineCarriesOne) {
    program_4800_8n2();
    outportb(com1 + 1, 0x02);
    EXPECT_EQ(inportb(com1 + 2), 0x02) << "enabling while empty raises it";
    outportb(com1, 0x55);
    EXPECT_EQ(link_->written(), std::vector<std::uint8_t>{0x55}) << "on the line at once";
    EXPECT_EQ(inportb(com1 + 5) & 0x60, 0x20) << "holding register empty, transmitter busy";
    EXPECT_EQ(inportb(com1 + 2), 0x02) << "the holding register is free for the next byte";
    const Micros written_at = machine().now_us();
    outportb(com1, 0x66);
    EXPECT_EQ(inportb(com1 + 2), 0x01) << "a write acknowledges it";
    EXPECT_EQ(inportb(com1 + 5) & 0x60, 0x00);

    clock().advance_us(tx_8n2_us - 1);
    machine().service();
    EXPECT_EQ(link_->written().size(), 1u);
    EXPECT_EQ(inportb(com1 + 2), 0x01);
    machine().halt();
    EXPECT_EQ(machine().now_us() - written_at, tx_8n2_us);
    EXPECT_EQ(link_->written(), (std::vector<std::uint8_t>{0x55, 0x66})) << "back to back";
    EXPECT_EQ(inportb(com1 + 5) & 0x60, 0x20);
    EXPECT_EQ(inportb(com1 + 2), 0x02);

    clock().advance_us(tx_8n2_us);
    machine().service();
    EXPECT_EQ(inportb(com1 + 5) & 0x60, 0x60) << "both registers empty";
    EXPECT_EQ(inportb(com1 + 2), 0x01) << "no second event for the same byte";
}

// Serving a transmitter event late (the host woke a little after it was
// due) does not stretch the line: the next byte starts when the one before
// ended. After a stall of more than a character it starts afresh.
TEST_F(UartTest, LateServiceKeepsTheLineSchedule) {
    program_4800_8n2();
    const Micros start = machine().now_us();
    outportb(com1, 0x01);
    outportb(com1, 0x02);
    clock().advance_us(tx_8n2_us + 500);  // the end of 0x01 is served 500 us late
    machine().service();
    EXPECT_EQ(link_->written().size(), 2u);
    outportb(com1, 0x03);
    machine().halt();
    EXPECT_EQ(machine().now_us() - start, 2 * tx_8n2_us)
        << "0x02 ended one character after 0x01, not after its service";
    EXPECT_EQ(link_->written().size(), 3u);

    outportb(com1, 0x04);
    clock().advance_us(3 * tx_8n2_us);  // a stall
    machine().service();
    const Micros restarted = machine().now_us();
    machine().halt();
    EXPECT_EQ(machine().now_us() - restarted, tx_8n2_us) << "after the stall 0x04 takes a whole character from now";
    EXPECT_EQ(link_->written(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
    outportb(com1 + 1, 0x02);
    EXPECT_EQ(hardware().pic().requests() & 0x10, 0);
    outportb(com1 + 4, 0x08);
    EXPECT_EQ(hardware().pic().requests() & 0x10, 0x10);
    outportb(com1 + 4, 0x00);
    EXPECT_EQ(hardware().pic().requests() & 0x10, 0) << "a request that went away is withdrawn";
}

TEST_F(UartTest, HandlerIsCalledAgainWhileACauseIsStillPending) {
    program_4800_8n2();
    install(one_cause_handler, 0x01);
    pc::dos::disable();
    link_->deliver({0x41});
    machine().service();       // the byte arrives; interrupts are off
    outportb(com1 + 1, 0x03);  // and the transmitter is empty too
    EXPECT_EQ(g_log.calls, "");
    pc::dos::enable();
    EXPECT_EQ(g_log.calls, "RT") << "neither cause is lost";
    EXPECT_EQ(g_log.bytes, std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(g_log.flag_during_call, (std::vector<bool>{false, false})) << "interrupts off in the handler";
    EXPECT_TRUE(hardware().cpu().interrupts_enabled());
}

TEST_F(UartTest, AStuckLineIsRetriedABoundedNumberOfTimes) {
    program_4800_8n2();
    install(stubborn_handler, 0x02);
    machine().service();
    EXPECT_EQ(g_log.stubborn_calls, 1 + pc::Pic8259::max_repeats);
    machine().service();
    machine().service();
    EXPECT_EQ(g_log.stubborn_calls, 1 + pc::Pic8259::max_repeats) << "no endless calls";

    outportb(com1 + 1, 0x03);  // a new cause is a fresh request
    link_->deliver({0x10});
    machine().service();
    EXPECT_EQ(g_log.stubborn_calls, 2 * (1 + pc::Pic8259::max_repeats));
}

TEST_F(UartTest, ReceivedBytesArePacedOneCharacterTimeApart) {
    program_4800_8n2();
    install(one_cause_handler, 0x01);
    const std::vector<std::uint8_t> sent = {0xFF, 0x00, 0x11, 0x13, 0x0D};
    link_->deliver(sent);
    const Micros start = machine().now_us();
    run_until(start + 100'000);
    EXPECT_EQ(g_log.bytes, sent);
    ASSERT_EQ(g_log.byte_times.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(g_log.byte_times[i] - start, static_cast<Micros>(i) * rx_8n1_us) << i;
    }
}

TEST_F(UartTest, AnInstrumentThatRunsFastNeverBuildsALag) {
    // Its clock 0.5 % fast: a byte every 2073 us instead of 2083.3 us.
    program_4800_8n2();
    install(one_cause_handler, 0x01);
    constexpr int count = 2000;
    constexpr Micros gap_us = 2073;
    for (int i = 0; i < count; ++i) {
        machine().schedule_at(i * gap_us, [this, i] { link_->deliver({static_cast<std::uint8_t>(i)}); });
    }
    run_until(count * gap_us + 100'000);
    ASSERT_EQ(g_log.byte_times.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_LE(g_log.byte_times[i] - i * gap_us, rx_8n1_us) << "byte " << i << " handed on late";
    }
}

// A byte read a little before its paced time was put early by the host's
// timing (a late wake-up of the sender, the kernel's batching), not by the
// line: it is handed on at once, so reading and handing on take one
// wake-up. One read earlier than a quarter character keeps the pace.
TEST_F(UartTest, ALoneByteALittleEarlyIsHandedOnAtOnce) {
    struct Case {
        Micros gap_us;
        Micros handed_on_us;
    };
    const Case cases[] = {{2100, 2100}, {rx_8n1_us, rx_8n1_us}, {1600, 1600}, {1500, rx_8n1_us}, {300, rx_8n1_us}};
    program_4800_8n2();
    install(one_cause_handler, 0x01);
    Micros start = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap_us);
        g_log = {};
        start = machine().now_us() + 100'000;
        machine().schedule_at(start, [this] { link_->deliver({'a'}); });
        machine().schedule_at(start + c.gap_us, [this] { link_->deliver({'b'}); });
        run_until(start + 50'000);
        ASSERT_EQ(g_log.byte_times.size(), 2u);
        EXPECT_EQ(g_log.byte_times[0], start);
        EXPECT_EQ(g_log.byte_times[1] - start, c.handed_on_us);
    }
}

// The receive-data interrupt off or OUT2 low: received bytes wait at the
// line, so register reads of a port set-up never discard one.
struct GateCase {
    std::uint8_t ier;
    std::uint8_t mcr;
};

TEST_F(UartTest, BytesWaitWhileTheReceiveInterruptIsOffOrOut2Low) {
    const GateCase cases[] = {{0x00, 0x08}, {0x06, 0x08}, {0x01, 0x00}, {0x07, 0x03}};
    program_4800_8n2();
    pc::dos::setvect(0x0C, one_cause_handler);
    outportb(0x21, 0xB8 & ~0x10);
    std::uint8_t next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "IER " << int{c.ier} << " MCR " << int{c.mcr});
        g_log = {};
        outportb(com1 + 1, c.ier);
        outportb(com1 + 4, c.mcr);
        const std::vector<std::uint8_t> sent = {next, static_cast<std::uint8_t>(next + 1)};
        next += 2;
        link_->deliver(sent);
        clock().advance_us(20'000);
        machine().service();
        for (int reg = 0; reg < 8; ++reg) inportb(com1 + reg);
        EXPECT_EQ(inportb(com1 + 5) & 0x01, 0x00) << "nothing reached the receive register";
        EXPECT_EQ(hardware().uart(1).waiting_bytes(), sent.size());

        outportb(com1 + 1, 0x01);
        outportb(com1 + 4, 0x08);
        run_until(machine().now_us() + 20'000);
        EXPECT_EQ(g_log.bytes, sent);
        EXPECT_EQ(hardware().uart(1).waiting_bytes(), 0u);
    }
}

// The program opens the gate while the controller still masks the line
// and unmasks it in its handler, which it calls itself a moment later. A
// host stall in between (a loaded machine) must not let the bytes waiting
// at the line overrun each other in one late service point: each one waits
// until the program has had a character time to read the one before.
TEST_F(UartTest, AStallWhileTheLineIsMaskedOverrunsNoWaitingByte) {
    program_4800_8n2();
    pc::dos::setvect(0x0C, one_cause_handler);
    const std::vector<std::uint8_t> sent = {1, 2, 3, 4, 5};
    link_->deliver(sent);
    outportb(com1 + 1, 0x01);
    outportb(com1 + 4, 0x08);
    clock().advance_us(10 * rx_8n1_us);
    machine().service();
    pc::dos::geninterrupt(0x0C);
    outportb(0x21, 0xB8 & ~0x10);
    run_until(machine().now_us() + 50'000);
    EXPECT_EQ(g_log.bytes, sent);
}

// Bytes that waited at the host (the process was stopped, the disk was
// slow) are no line-rate stream: once more wait than the model holds, each
// is handed on as soon as the program has read the one before, so a 10 s
// backlog is gone at once instead of lagging 10 s behind the line for
// good. A few bytes together (a sender's late wake-up, the kernel's
// batching) keep the line's pace. Nothing is overrun, also while the
// controller masks the line for a whole second.
TEST_F(UartTest, ABacklogIsHandedOnAsFastAsTheProgramReadsEachByte) {
    struct Case {
        const char* name;
        std::size_t waiting;
        Micros masked_us;     // the controller masks the line this long first
        Micros last_byte_us;  // after the first byte came
    };
    const std::size_t few = pc::Uart8250::receive_queue_size - 1;
    const Case cases[] = {
        {"ten seconds of line", 4800, 0, 0},
        {"ten seconds of line, masked for a second", 4800, 1'000'000, 1'000'000},
        {"a few bytes keep the pace", few, 0, static_cast<Micros>(few - 1) * rx_8n1_us},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_log = {};
        program_4800_8n2();
        install(one_cause_handler, 0x05);  // an overrun would show as L
        std::vector<std::uint8_t> sent(c.waiting);
        for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 % 256);
        const Micros start = machine().now_us() + 100'000;
        machine().schedule_at(start, [&] {
            if (c.masked_us > 0) outportb(0x21, 0xB8);
            link_->deliver(sent);
        });
        if (c.masked_us > 0) machine().schedule_at(start + c.masked_us, [] { outportb(0x21, 0xB8 & ~0x10); });
        run_until(start + 20'000'000);
        EXPECT_EQ(g_log.bytes, sent);
        EXPECT_EQ(g_log.calls.find('L'), std::string::npos) << "no overrun";
        ASSERT_FALSE(g_log.byte_times.empty());
        EXPECT_EQ(g_log.byte_times.back() - start, c.last_byte_us);
    }
}

// After the backlog the line's own pace holds again.
TEST_F(UartTest, AfterABacklogTheLineRateStreamKeepsItsPace) {
    program_4800_8n2();
    install(one_cause_handler, 0x01);
    link_->deliver(std::vector<std::uint8_t>(1000, 'x'));
    const Micros start = 500'000;
    for (int i = 0; i < 5; ++i) {
        machine().schedule_at(start + i * 2083, [this, i] { link_->deliver({static_cast<std::uint8_t>(i)}); });
    }
    run_until(start + 100'000);
    ASSERT_EQ(g_log.byte_times.size(), 1005u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_log.byte_times[1000 + i] - start, i * 2083) << i;
}

TEST_F(UartTest, ClosingTheGateHoldsTheRestOfAStream) {
    program_4800_8n2();
    install(one_cause_handler, 0x01);
    link_->deliver({1, 2, 3, 4});
    machine().schedule_at(3000, [] { outportb(com1 + 4, 0x00); });  // between the second and the third
    run_until(50'000);
    EXPECT_EQ(g_log.bytes, (std::vector<std::uint8_t>{1, 2}));
    outportb(com1 + 4, 0x08);
    run_until(100'000);
    EXPECT_EQ(g_log.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// A damaged character sets its line-status bit and stands in the receive
// register like any other; with IER bit 2 it raises the line-status cause
// first.
struct ErrorCase {
    pc::LineError error;
    std::uint8_t byte;
    std::uint8_t ier;
    const char* calls;
    std::uint8_t line_status;   // as the handler read it on L
    std::uint8_t data;          // the receive register
    std::uint8_t final_status;  // the line status afterwards
};

TEST_F(UartTest, LineErrorsReachTheLineStatusInOrderWithTheData) {
    // clang-format off
    const ErrorCase cases[] = {
        {pc::LineError::parity, 0x41, 0x05, "RLRR", 0x65, 0x41, 0x60},
        {pc::LineError::break_condition, 0x00, 0x05, "RLRR", 0x71, 0x00, 0x60},
        // Without the line-status interrupt the bit waits for a read.
        {pc::LineError::parity, 0xFF, 0x01, "RRR", 0, 0xFF, 0x64},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        g_log = {};
        program_4800_8n2();
        install(one_cause_handler, c.ier);
        link_->deliver({'a'});
        link_->deliver_error(c.error, c.byte);
        link_->deliver({'b'});
        run_until(machine().now_us() + 20'000);
        EXPECT_EQ(g_log.calls, c.calls);
        EXPECT_EQ(g_log.bytes, (std::vector<std::uint8_t>{'a', c.data, 'b'}));
        const auto seen = c.line_status != 0 ? std::vector<std::uint8_t>{c.line_status} : std::vector<std::uint8_t>{};
        EXPECT_EQ(g_log.line_status, seen);
        EXPECT_EQ(inportb(com1 + 5), c.final_status);
        EXPECT_EQ(inportb(com1 + 5), 0x60) << "reading the line status clears its error bits";
    }
}

TEST_F(UartTest, LineSettingsReachTheLinkWhenTheDivisorLatchCloses) {
    outportb(com1 + 3, 0x80);
    outportb(com1 + 3, 0x00);
    EXPECT_TRUE(link_->line_settings().empty()) << "no divisor yet";

    hardware().bus().set_recording(true);
    program_4800_8n2();
    EXPECT_EQ(hardware().bus().recorded(),
              (std::vector<pc::PortAccess>{pc::port_out(0x3FB, 0x80), pc::port_out16(0x3F8, 0x0018),
                                           pc::port_out(0x3FB, 0x07)}));
    EXPECT_EQ(hardware().uart(1).divisor(), 0x0018);
    outportb(com1 + 3, 0x80);
    outportb(com1, 0x0C);
    outportb(com1 + 1, 0x00);
    outportb(com1 + 3, 0x1B);
    EXPECT_EQ(link_->line_settings(),
              (std::vector<pc::LineSettings>{{4800, 8, 2, pc::Parity::none}, {9600, 8, 1, pc::Parity::even}}));

    outportb(com1 + 4, 0x0B);
    outportb(com1 + 4, 0x08);
    outportb(com1 + 4, 0x09);
    outportb(com1 + 4, 0x0B);
    EXPECT_EQ(link_->modem_lines(),
              (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {true, false}, {true, true}}));
}

TEST_F(UartTest, ComPortsSitAtTheBiosAddressesWithTheirInterruptLines) {
    const std::uint16_t* bios = machine().low_memory() + 0x200;
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::uint16_t base = bios[n - 1];
        EXPECT_EQ(hardware().uart(n).base(), base);
        const std::uint8_t line = static_cast<std::uint8_t>(1u << hardware().uart(n).irq());
        EXPECT_EQ(line, n % 2 == 1 ? 0x10 : 0x08);
        outportb(base + 1, 0x02);
        outportb(base + 4, 0x08);
        EXPECT_EQ(hardware().pic().requests(), line);
        outportb(base + 4, 0x00);
        EXPECT_EQ(hardware().pic().requests(), 0);
    }
}

TEST_F(UartTest, ControllerMaskAndEndOfInterrupt) {
    EXPECT_EQ(inportb(0x21), 0xB8);
    pc::dos::setvect(0x0C, silent_handler);
    outportb(com1 + 1, 0x02);
    outportb(com1 + 4, 0x08);
    machine().service();
    EXPECT_EQ(g_log.stubborn_calls, 0) << "IRQ4 is masked";
    outportb(0x21, 0xA8);
    machine().service();
    machine().service();
    EXPECT_EQ(g_log.stubborn_calls, 1) << "in service until the end of interrupt";
    EXPECT_EQ(hardware().pic().in_service(), 0x10);
    outportb(0x20, 0x20);
    EXPECT_EQ(hardware().pic().in_service(), 0x00);
    machine().service();
    EXPECT_EQ(g_log.stubborn_calls, 2);
}

TEST_F(UartTest, DefaultHandlersOnlyAcknowledge) {
    hardware().bus().set_recording(true);
    for (int v = 0x08; v <= 0x0F; ++v) pc::dos::geninterrupt(v);
    pc::dos::geninterrupt(0x1C);
    EXPECT_EQ(hardware().bus().recorded(), std::vector<pc::PortAccess>(8, pc::port_out(0x20, 0x20)));
    EXPECT_FALSE(machine().has_events()) << "no tick while 0x1C is the BIOS's";
}

TEST_F(UartTest, DisableHoldsInterruptsUntilEnable) {
    program_4800_8n2();
    pc::dos::disable();
    install(one_cause_handler, 0x02);
    machine().service();
    machine().delay(5);
    EXPECT_EQ(g_log.calls, "");
    pc::dos::geninterrupt(0x0C);  // a software call runs anyway
    EXPECT_EQ(g_log.calls, "T");
    EXPECT_FALSE(hardware().cpu().interrupts_enabled()) << "the flag is restored as it was";
    outportb(com1 + 1, 0x02);
    pc::dos::enable();
    EXPECT_EQ(g_log.calls, "TT");
}

TEST_F(UartTest, TimerTicksAtTheRateOfThePc) {
    pc::dos::setvect(0x1C, tick_handler);
    run_until(10'000'000);
    // 1193182 / 65536 Hz: tick 182 at 9.9964 s, tick 183 at 10.0513 s.
    EXPECT_EQ(g_log.calls, std::string(183, 't'));
    EXPECT_EQ(machine().now_us(), hardware().timer().due_us(183));
    EXPECT_EQ(hardware().timer().due_us(1), 54925);
    pc::dos::setvect(0x1C, pc::Cpu::bios_user_tick);
    EXPECT_FALSE(machine().has_events());
}

TEST_F(UartTest, TicksAndBytesCatchUpInOrderAfterAStretchWithoutServicePoints) {
    // 50 baud: a byte every 200 ms, between the ticks.
    outportb(com1 + 3, 0x80);
    outport(com1, 0x0900);
    outportb(com1 + 3, 0x03);
    install(one_cause_handler, 0x01);
    pc::dos::setvect(0x1C, tick_handler);
    link_->deliver({1, 2, 3, 4, 5});
    clock().advance_us(1'000'000);  // a long file conversion, say
    machine().service();

    std::vector<std::pair<Micros, char>> expected;
    for (int k = 0; k < 5; ++k) expected.emplace_back(k * 200'000, 'R');
    for (int k = 1; hardware().timer().due_us(k) <= 1'000'000; ++k)
        expected.emplace_back(hardware().timer().due_us(k), 't');
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string order;
    for (const auto& e : expected) order += e.second;
    EXPECT_EQ(g_log.calls, order);
}

TEST_F(UartTest, CatchUpIsCappedAfterAClockJump) {
    pc::dos::setvect(0x1C, tick_handler);
    clock().advance_us(3600LL * 1'000'000);
    machine().service();
    const auto made_up = static_cast<long>(g_log.calls.size());
    EXPECT_GE(made_up, 180);
    EXPECT_LE(made_up, 184);
    machine().halt();
    EXPECT_EQ(static_cast<long>(g_log.calls.size()), made_up + 1) << "ticking goes on normally";
}

TEST_F(UartTest, UnmappedPortsReadFFAndAreReportedOncePerBlock) {
    EXPECT_EQ(inportb(0x100), 0xFF);
    EXPECT_EQ(inportb(0x103), 0xFF);
    outportb(0x107, 0x12);
    EXPECT_EQ(screen(), "kxmodul: no device at I/O ports 0x0100-0x0107 (reads give 0xFF)\n");
}

TEST_F(UartTest, AUartWithoutADeviceKeepsWorking) {
    const std::uint16_t com2 = 0x2F8;
    outportb(com2 + 3, 0x80);
    outport(com2, 0x0018);
    outportb(com2 + 3, 0x07);
    outportb(com2, 0x41);
    machine().halt();
    EXPECT_EQ(inportb(com2 + 5) & 0x60, 0x60);
    EXPECT_EQ(hardware().uart(2).link(), nullptr);
    EXPECT_EQ(screen(), "");
}

}  // namespace
