// The serial port driver on a machine with a manual clock: the register
// sequence of the set-up, handler installation and removal, the ring
// buffer, flags and tick counters, the test display mode, and the whole
// path over a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "initial.h"
#include "kxmodul.h"
#include "pc/hardware.h"
#include "pc/host/serial_link.h"
#include "sio_pc.h"
#include "support/scripted_link.h"
#include "support/test_support.h"

namespace {

using pc::Micros;
using pc::PortAccess;

class SioTest : public kxtest::MachineTest {
protected:
    SioTest() {
        Initialisierung("C:\\KX\\KXMODUL.EXE");
        clear_screen();
        set_port("COM1");
        for (int n = 1; n <= 4; ++n) {
            auto link = std::make_unique<kxtest::ScriptedLink>();
            links_[n - 1] = link.get();
            hardware().uart(n).attach_link(std::move(link));
        }
    }
    pc::Hardware& hardware() { return machine().hardware(); }
    pc::IoBus& bus() { return hardware().bus(); }
    void set_port(const std::string& value) { write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=" + value + "\n"); }
    kxtest::ScriptedLink& link(int n = 1) { return *links_[n - 1]; }

    // Runs until the tick handler has run n more times.
    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) {
            bTimerInterrupt = false;
            while (!bTimerInterrupt) machine().halt();
        }
    }
    // Runs until the UART has handed on every byte from the link.
    void run_until_received() {
        while (hardware().uart(1).waiting_bytes() > 0) machine().halt();
        machine().service();
    }

    std::array<kxtest::ScriptedLink*, 4> links_{};
};

// Port accesses as text; reads without their value, which the models
// decide.
std::vector<std::string> as_text(const std::vector<PortAccess>& accesses) {
    std::vector<std::string> text;
    for (const auto& a : accesses) {
        char line[32];
        if (a.kind == PortAccess::Kind::in) {
            std::snprintf(line, sizeof line, "in %03X", a.port);
        } else {
            std::snprintf(line, sizeof line, a.kind == PortAccess::Kind::out ? "out %03X %02X" : "out16 %03X %04X",
                          a.port, a.value);
        }
        text.emplace_back(line);
    }
    return text;
}

void add(std::vector<std::string>& to, std::initializer_list<const char*> lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

// One set-up of the UART at 0x3F8 with the handler's software call.
void add_setup(std::vector<std::string>& e) {
    for (int round = 0; round < 2; ++round) {
        add(e, {"in 3F8", "in 3F9", "in 3FA", "in 3FB", "in 3FC", "in 3FD", "in 3FE", "in 3FF"});
        if (round == 0) add(e, {"in 3F8"});
    }
    add(e, {"out 3FC 00"});
    add(e, {"in 3F8", "out 3FB 80", "out16 3F8 0018", "out 3FB 07"});  // BaudRate(4800, false)
    add(e, {"out 3F9 07", "out 3FC 08"});
    add(e, {"out 021 B8"});
    add(e, {"in 3FA", "out 3FA 00", "out 020 20", "out 021 00"});  // iGetCom by software
}

TEST_F(SioTest, SetUpWritesTheRegistersInOrderAndDoesItTwiceTheFirstTime) {
    const auto old_serial = pc::dos::getvect(0x0C);
    const auto old_tick = pc::dos::getvect(0x1C);
    bus().set_recording(true);
    SIOInitialisierung();

    std::vector<std::string> expected;
    add(expected, {"in 3F8", "out 3FB 80", "out 3FB 00"});
    add_setup(expected);
    // The first set-up undone: UART registers cleared, the old handler
    // called once by software.
    add(expected, {"out 3F9 00", "out 3FA 00", "out 3FB 00", "out 3FC 00", "out 3FD 00", "out 3FE 00", "out 3FF 00"});
    add(expected, {"out 021 B8", "out 020 20", "in 3FD"});
    add_setup(expected);
    EXPECT_EQ(as_text(bus().recorded()), expected);

    // The handler's software call found the transmitter empty.
    const auto& rec = bus().recorded();
    const auto iir_reads = std::count(rec.begin(), rec.end(), pc::port_in(0x3FA, 0x02));
    EXPECT_EQ(iir_reads, 2);
    EXPECT_TRUE(bTransmitInterrupt);

    EXPECT_EQ(com, 0x3F8);
    EXPECT_EQ(ucComPort, 1);
    EXPECT_EQ(pc::dos::getvect(0x0C), iGetCom);
    EXPECT_EQ(pc::dos::getvect(0x1C), iTimer);
    EXPECT_EQ(AlteComFunktion, old_serial);
    EXPECT_EQ(AlteTimerFunktion, old_tick);
    EXPECT_FALSE(bErsteInitialisierung);
    EXPECT_EQ(hardware().uart(1).mcr(), 0x08);
    EXPECT_EQ(link().line_settings().back(), (pc::LineSettings{4800, 8, 2, pc::Parity::none}));
    EXPECT_TRUE(link().modem_lines().empty()) << "DTR and RTS stay low";

    // A later set-up of the run is done once.
    SIOInterruptRuecksetzen();
    bus().clear_recorded();
    SIOInitialisierung();
    std::vector<std::string> once;
    add(once, {"in 3F8", "out 3FB 80", "out 3FB 00"});
    add_setup(once);
    EXPECT_EQ(as_text(bus().recorded()), once);
}

TEST_F(SioTest, InstallAndRemoveAreIdempotent) {
    const auto old_serial = pc::dos::getvect(0x0C);
    const auto old_tick = pc::dos::getvect(0x1C);
    bus().set_recording(true);
    SIOInterruptRuecksetzen();
    TimerInterruptRuecksetzen();
    EXPECT_TRUE(bus().recorded().empty()) << "removal before set-up does nothing";
    EXPECT_EQ(pc::dos::getvect(0x0C), old_serial);
    EXPECT_EQ(pc::dos::getvect(0x1C), old_tick);

    SIOInitialisierung();
    bus().clear_recorded();
    SIOInterruptSetzen();
    TimerInterruptSetzen();
    EXPECT_TRUE(bus().recorded().empty());
    EXPECT_EQ(AlteComFunktion, old_serial) << "a second install must not save our own handler";
    EXPECT_EQ(AlteTimerFunktion, old_tick);

    SIOInterruptRuecksetzen();
    EXPECT_EQ(pc::dos::getvect(0x0C), old_serial);
    EXPECT_EQ(pc::dos::getvect(0x1C), old_tick);
    EXPECT_FALSE(bSIOInterruptGesetzt);
    EXPECT_FALSE(bTimerInterruptGesetzt);
    bus().clear_recorded();
    SIOInterruptRuecksetzen();
    TimerInterruptRuecksetzen();
    EXPECT_TRUE(bus().recorded().empty()) << "second removal does nothing";
    EXPECT_EQ(pc::dos::inportb(0x21), 0xB8);
}

TEST_F(SioTest, SetAndResetBitKeepOut2OnTheModemControlRegister) {
    SIOInitialisierung();
    bus().set_recording(true);
    SetSIOBit(com + 4, 1);
    EXPECT_EQ(as_text(bus().recorded()), (std::vector<std::string>{"in 3FC", "out 3FC 0A", "in 3F8"}));
    EXPECT_EQ(link().modem_lines().back(), std::make_pair(false, true)) << "RTS up";

    bus().clear_recorded();
    ResetSIOBit(com + 4, 1);
    EXPECT_EQ(as_text(bus().recorded()), (std::vector<std::string>{"in 3FC", "out 3FC 08"}));
    ResetSIOBit(com + 4, 1);
    EXPECT_EQ(hardware().uart(1).mcr(), 0x08) << "RTS already low stays low";

    pc::dos::outportb(com + 4, 0x00);
    ResetSIOBit(com + 4, 1);
    EXPECT_EQ(hardware().uart(1).mcr(), 0x08) << "OUT2 is set again";

    SetSIOBit(com + 3, 6);  // another register gets no OUT2
    EXPECT_EQ(hardware().uart(1).lcr(), 0x47);
}

TEST_F(SioTest, RingBufferDelivers256BytesInOrder) {
    SIOInitialisierung();
    EXPECT_EQ(SIORead(), -1);
    EXPECT_FALSE(bReadInterrupt);

    std::vector<std::uint8_t> sent(256);
    for (int i = 0; i < 256; ++i) sent[i] = static_cast<std::uint8_t>(255 - i);
    link().deliver(sent);
    run_until_received();
    std::vector<std::uint8_t> got;
    for (int c; (c = SIORead()) != -1;) got.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(bReadInterrupt);
}

// The ring keeps one place free, so equal indices always mean empty.
TEST_F(SioTest, FullRingDropsAndCountsFurtherBytesNeverOverwritesOne) {
    const std::size_t capacity = sizeof aucEmpfangsPuffer - 1;
    ASSERT_GE(capacity, 64u * 1024) << "more than two minutes at line rate";
    SIOInitialisierung();
    struct {
        std::size_t sent;
        DWORD lost;
    } cases[] = {{capacity, 0}, {capacity + 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        std::vector<std::uint8_t> sent(c.sent);
        for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        link().deliver(sent);
        run_until_received();
        EXPECT_EQ(dwVerloreneBytes, c.lost);

        std::vector<std::uint8_t> got;
        for (int b; (b = SIORead()) != -1;) got.push_back(static_cast<std::uint8_t>(b));
        sent.resize(capacity);
        EXPECT_TRUE(got == sent) << "the oldest bytes, whole and in order";
        EXPECT_FALSE(bReadInterrupt);

        // Drained, the ring takes bytes again.
        link().deliver({0x24, 0x47});
        run_until_received();
        EXPECT_EQ(SIORead(), 0x24);
        EXPECT_EQ(SIORead(), 0x47);
        EXPECT_EQ(SIORead(), -1);
        EXPECT_EQ(dwVerloreneBytes, c.lost) << "counted only while full";
        dwVerloreneBytes = 0;
    }
}

// The handler's call at set-up finds the waiting byte; it is kept, and the
// flag says exactly that one byte waits.
TEST_F(SioTest, ByteWaitingBeforeSetUpIsDeliveredOnceWithoutPhantoms) {
    link().deliver({0x24});
    SIOInitialisierung();
    for (int i = 0; i < 50; ++i) machine().halt();
    std::vector<int> got;
    for (int b; (b = SIORead()) != -1;) got.push_back(b);
    EXPECT_EQ(got, std::vector<int>{0x24});
    EXPECT_FALSE(bReadInterrupt);
}

TEST_F(SioTest, TickCountersWrapAndStop) {
    SIOInitialisierung();
    wTimerZaehler = 0;
    run_ticks(35);
    EXPECT_EQ(wTimerZaehler, 35);
    run_ticks(1);
    EXPECT_EQ(wTimerZaehler, 0);

    wReadTime = 500;
    link().deliver({0x24});
    run_until_received();
    EXPECT_EQ(wReadTime, 0) << "a byte resets it";
    run_ticks(3);
    EXPECT_EQ(wReadTime, 3);
    wReadTime = 17999;
    run_ticks(1);
    EXPECT_EQ(wReadTime, 18000);
    run_ticks(2);
    EXPECT_EQ(wReadTime, 18000);
}

TEST_F(SioTest, TestDisplaySoundsAShortTickEvery36Ticks) {
    SIOInitialisierung();
    wTimerZaehler = 0;
    run_ticks(72);
    EXPECT_TRUE(machine().speaker().tones().empty()) << "silent without the test display";

    bTestAnzeige = true;
    run_ticks(35);
    EXPECT_TRUE(machine().speaker().tones().empty());
    run_ticks(37);
    const auto& tones = machine().speaker().tones();
    ASSERT_EQ(tones.size(), 2u);
    for (const auto& tone : tones) {
        EXPECT_EQ(tone.frequency_hz, 880u);
        EXPECT_EQ(tone.stop_us - tone.start_us, 3000);
    }
    // 36 ticks of 54925.4 us apart.
    EXPECT_NEAR(static_cast<double>(tones[1].start_us - tones[0].start_us), 36 * 54925.4, 1.0);
}

TEST_F(SioTest, TestDisplayShowsLineStatusErrorsWithTheRegisters) {
    bTestAnzeige = true;
    SIOInitialisierung();
    clear_screen();
    pc::dos::disable();
    link().deliver({0x41, 0x42});
    while (hardware().uart(1).waiting_bytes() > 0) machine().halt();  // overrun, handler held off
    pc::dos::enable();
    EXPECT_EQ(screen(),
              "Error!! (LSR = 0x63, MSR = 0xB0, SBUF = 0x42)!  \n"
              "0x42, 0x07, 0x01, 0x07, 0x08, 0x60, 0xB0, 0x00, \n");
    EXPECT_EQ(SIORead(), -1) << "the byte of the error is not stored";
}

struct PortCase {
    const char* value;
    WORD port;
    WORD base;
    BYTE vector;
};

TEST_F(SioTest, ComPortValueChoosesPortAddressAndVector) {
    // clang-format off
    const PortCase cases[] = {
        {"COM1", 1, 0x3F8, 0x0C}, {"COM2", 2, 0x2F8, 0x0B}, {"COM3", 3, 0x3E8, 0x0C}, {"COM4", 4, 0x2E8, 0x0B},
        {"COM0", 1, 0x3F8, 0x0C}, {"COMX", 1, 0x3F8, 0x0C}, {"COM", 1, 0x3F8, 0x0C},  {"XYZ2", 2, 0x2F8, 0x0B},
        // Beyond the BIOS table: no address, handled like COM1's vector.
        {"COM5", 5, 0x0000, 0x0C},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        set_port(c.value);
        SIOInitialisierung();
        EXPECT_EQ(ucComPort, c.port);
        EXPECT_EQ(com, c.base);
        EXPECT_EQ(COMInterrupt, c.vector);
        EXPECT_EQ(pc::dos::getvect(c.vector), iGetCom);
        SIOInterruptRuecksetzen();
    }
    EXPECT_NE(screen().find("kxmodul: no device at I/O ports 0x0000-0x0007"), std::string::npos);
}

// The whole path over a real pseudo-terminal as COM1.
class PtySioTest : public kxtest::MachineTest {
protected:
    PtySioTest() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        ::setenv("KXMODUL_COM1", ::ptsname(master_), 1);
        machine().hardware().set_serial_opener(pc::host::host_serial_opener(machine()));
        Initialisierung("C:\\KX\\KXMODUL.EXE");
        write_file("KXMODUL.ini", "[Schnittstellen]\nCOM-Port=COM1\n");
        SIOInitialisierung();
    }
    ~PtySioTest() override { ::close(master_); }
    // What the peer receives, waiting up to a second for count bytes.
    std::vector<std::uint8_t> read_peer(std::size_t count) {
        std::vector<std::uint8_t> got;
        for (int waited_ms = 0; got.size() < count && waited_ms < 1000;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) {
                waited_ms += 10;
                continue;
            }
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    int master_ = -1;
};

TEST_F(PtySioTest, LineIsSetTo4800BaudEightDataBitsTwoStopBitsNoParity) {
    termios t{};
    ASSERT_EQ(::tcgetattr(master_, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B4800);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
}

// The peer writes a few bytes at a time, the next few once the ones before
// have arrived, as a stream at about the line's rate reaches the host (all
// at once they would be a backlog, taken as fast as the program reads it).
TEST_F(PtySioTest, ThousandBytesArriveInOrderPacedAtTheLineSpeed) {
    std::vector<std::uint8_t> sent(1000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);  // 0xFF, 0x11, 0x13 too
    constexpr std::size_t piece = 8;

    std::vector<std::uint8_t> got;
    std::vector<Micros> times;
    std::size_t written = 0;
    for (int guard = 0; got.size() < sent.size() && guard < 100'000; ++guard) {
        if (got.size() == written) {
            const std::size_t n = std::min(piece, sent.size() - written);
            ASSERT_EQ(::write(master_, sent.data() + written, n), static_cast<ssize_t>(n));
            written += n;
        }
        machine().halt();
        for (int c; (c = SIORead()) != -1;) {
            got.push_back(static_cast<std::uint8_t>(c));
            times.push_back(machine().now_us());
        }
    }
    EXPECT_EQ(got, sent);
    ASSERT_EQ(times.size(), sent.size());
    Micros shortest = times[1] - times[0];
    for (std::size_t i = 2; i < times.size(); ++i) shortest = std::min(shortest, times[i] - times[i - 1]);
    EXPECT_GE(shortest * 4800, 10 * 990'000) << "no more than 1 % faster than 4800 baud with one stop bit";
    EXPECT_LE(shortest, 2100);
}

TEST_F(PtySioTest, TransmittedBytesReachThePeerWithOneEventEach) {
    const std::vector<std::uint8_t> sent = {'$', 'K', 'X', 0xFF, 0x00, '\r', '\n'};
    bTransmitInterrupt = false;
    int events = 0;
    // Each byte is written when the event for the one before came: the
    // first frees the holding register at once, every later one when the
    // line has carried the byte before it, one character (two stop bits)
    // each, back to back.
    Micros previous_us = machine().now_us();
    for (const auto byte : sent) {
        pc::dos::outportb(com, byte);
        while (!bTransmitInterrupt) machine().halt();
        EXPECT_EQ(machine().now_us() - previous_us, events == 0 ? 0 : 2292) << events;
        previous_us = machine().now_us();
        bTransmitInterrupt = false;
        ++events;
    }
    for (int i = 0; i < 20; ++i) machine().halt();
    EXPECT_FALSE(bTransmitInterrupt) << "no event without a byte";
    EXPECT_EQ(events, static_cast<int>(sent.size()));

    EXPECT_EQ(read_peer(sent.size()), sent);
}

}  // namespace
