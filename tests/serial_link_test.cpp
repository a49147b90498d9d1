// The host serial link: which device COMn is, and what the user is told
// when it cannot be opened, is taken by another program or disappears.
// Pseudo-terminals stand in for the serial devices.
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/hardware_calls.h"
#include "pc/hardware.h"
#include "pc/host/host_services.h"
#include "pc/host/serial_link.h"
#include "pc/uart8250.h"
#include "support/test_support.h"

namespace {

constexpr std::uint16_t com1 = 0x3F8;

// A pseudo-terminal whose slave plays COM1.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        slave_path_ = ::ptsname(master_);
    }
    ~Pty() { close_master(); }
    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_path_;
};

// Everything the peer has sent to the pseudo-terminal's master so far.
std::vector<std::uint8_t> drain(int fd) {
    std::vector<std::uint8_t> got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return got;
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.insert(got.end(), buffer, buffer + n);
    }
}

// A machine on the real clock, for what only shows in real waits (a
// descriptor that makes every wait return at once).
class RealMachine {
public:
    RealMachine() : machine_(std::make_unique<pc::RealClock>()), scope_(machine_) {
        pc::host::connect_host(machine_);
        machine_.set_report_sink([this](std::string_view line) { reported_.append(line).append("\n"); });
        machine_.hardware().set_serial_opener(pc::host::host_serial_opener(machine_));
    }
    pc::Machine& machine() { return machine_; }
    const std::string& reported() const { return reported_; }
    // Waits ms of machine time; returns how many halts that took.
    int wait_ms(int ms) {
        bool done = false;
        const auto id = machine_.schedule_in(ms * 1000, [&done] { done = true; });
        int halts = 0;
        while (!done) {
            machine_.halt();
            ++halts;
        }
        machine_.cancel(id);
        return halts;
    }

private:
    pc::Machine machine_;
    pc::MachineScope scope_;
    std::string reported_;
};

// COM1 at 115200 baud (divisor 1), 8N1: fast pacing keeps the tests short.
void program_fast_uart() {
    pc::dos::outportb(com1 + 3, 0x80);
    pc::dos::outport(com1, 0x0001);
    pc::dos::outportb(com1 + 3, 0x03);
}

std::vector<std::uint8_t> g_received;
void keep_received_byte() {
    if (pc::dos::inportb(com1 + 2) == 0x04) g_received.push_back(pc::dos::inportb(com1));
    pc::dos::outportb(0x20, 0x20);
}

class SerialLinkTest : public kxtest::MachineTest {
protected:
    SerialLinkTest() {
        ::setenv("LC_ALL", "C", 1);
        std::setlocale(LC_ALL, "C");
        machine().hardware().set_serial_opener(pc::host::host_serial_opener(machine()));
        ::unsetenv("KXMODUL_COM1");
    }
    // The program's first write to the UART opens the device.
    void program_uart() {
        pc::dos::outportb(com1 + 3, 0x80);
        pc::dos::outport(com1, 0x0018);
        pc::dos::outportb(com1 + 3, 0x07);
    }
};

TEST_F(SerialLinkTest, ComNIsTheEnvironmentVariableOrTheNthStandardDevice) {
    EXPECT_EQ(pc::host::serial_device_path(1), "/dev/ttyS0");
    EXPECT_EQ(pc::host::serial_device_path(4), "/dev/ttyS3");
    ::setenv("KXMODUL_COM2", "/dev/ttyUSB0", 1);
    EXPECT_EQ(pc::host::serial_device_path(2), "/dev/ttyUSB0");
    ::unsetenv("KXMODUL_COM2");
}

TEST_F(SerialLinkTest, AMissingDeviceIsReportedOnceAndTheLineStaysDead) {
    const std::string path = (scratch() / "ttyNONE").string();
    ::setenv("KXMODUL_COM1", path.c_str(), 1);
    program_uart();
    pc::dos::outportb(com1, 0x41);
    machine().halt();
    // Then the adapters this machine has, or that it has none.
    const std::string start = "kxmodul: cannot open COM1 device " + path + ": No such file or directory; ";
    EXPECT_TRUE(screen().starts_with(start)) << screen();
    EXPECT_TRUE(screen().ends_with("; the serial line is dead\n")) << screen();
    EXPECT_EQ(std::count(screen().begin(), screen().end(), '\n'), 1) << "one line";
    const std::string hint = screen().substr(start.size());
    EXPECT_TRUE(hint.starts_with("found /dev/") || hint.starts_with("no serial")) << hint;
    EXPECT_EQ(pc::dos::inportb(com1 + 5) & 0x60, 0x60) << "the UART goes on working";
}

TEST_F(SerialLinkTest, APermissionErrorSaysHowToGetAccess) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0600), 0);
    if (::geteuid() == 0) {
        // root may open anything: try as an ordinary user.
        ASSERT_EQ(::seteuid(65534), 0);
        program_uart();
        ASSERT_EQ(::seteuid(0), 0);
    } else {
        ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0000), 0);
        program_uart();
    }
    EXPECT_EQ(screen(), "kxmodul: cannot open COM1 device " + pty.slave_path() +
                            ": Permission denied (add your user to the dialout group: sudo usermod -aG dialout "
                            "$USER, then log in again); the serial line is dead\n");
}

TEST_F(SerialLinkTest, SomethingThatIsNoTerminalIsRefused) {
    ::setenv("KXMODUL_COM1", "/dev/null", 1);
    program_uart();
    EXPECT_EQ(screen(), "kxmodul: cannot open COM1 device /dev/null: not a serial device; the serial line is dead\n");
}

TEST_F(SerialLinkTest, TheDeviceIsOpenedExclusively) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    // Another program holds the device.
    const int other = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    program_uart();
    EXPECT_EQ(screen(), "kxmodul: cannot open COM1 device " + pty.slave_path() +
                            ": in use by another program; the serial line is dead\n");
    EXPECT_EQ(machine().hardware().uart(1).link(), nullptr);
    ::close(other);

    // And once this program has it, the next one is refused.
    pc::Machine second(std::make_unique<pc::ManualClock>());
    pc::MachineScope scope(second);
    pc::host::connect_host(second);
    std::string reported;
    second.set_report_sink([&reported](std::string_view line) { reported.append(line); });
    second.hardware().set_serial_opener(pc::host::host_serial_opener(second));
    program_uart();
    ASSERT_NE(second.hardware().uart(1).link(), nullptr);
    const int third = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(third, 0);
    EXPECT_NE(::flock(third, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(third);
    EXPECT_EQ(reported, "");
}

TEST_F(SerialLinkTest, AVanishedDeviceIsReportedOnceAndLeavesThePollSet) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    // A real clock, so that a descriptor left in the poll set would show as
    // halts returning at once.
    RealMachine real;
    program_uart();
    pc::dos::outportb(com1 + 1, 0x01);  // received bytes move on to the register
    pc::dos::outportb(com1 + 4, 0x08);

    ASSERT_EQ(::write(pty.master(), "A", 1), 1);
    const auto wait_ms = [&real](int ms) { return real.wait_ms(ms); };
    const std::string& reported = real.reported();
    for (int i = 0;
         i < 100 && real.machine().hardware().uart(1).waiting_bytes() == 0 && (pc::dos::inportb(com1 + 5) & 0x01) == 0;
         ++i) {
        wait_ms(10);
    }
    pty.close_master();  // the adapter is pulled out
    wait_ms(20);
    EXPECT_EQ(reported,
              "kxmodul: COM1 device " + pty.slave_path() + " is gone (hung up); the serial line is dead from now on\n");
    EXPECT_LE(wait_ms(100), 3) << "no busy loop on the dead device";
    EXPECT_EQ(reported.find('\n'), reported.size() - 1) << "reported once";

    // Nothing already received is lost; the modem lines dropped.
    EXPECT_EQ(pc::dos::inportb(com1 + 5) & 0x01, 0x01);
    EXPECT_EQ(pc::dos::inportb(com1), 'A');
    EXPECT_EQ(pc::dos::inportb(com1 + 6) & 0xB0, 0x00);
    pc::dos::outportb(com1, 0x55);  // writing to the dead line does nothing harmful
    wait_ms(5);
    EXPECT_EQ(pc::dos::inportb(com1 + 5) & 0x60, 0x60);
}

TEST_F(SerialLinkTest, ABurstWaitsInTheKernelWhileTheModelIsFull) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    RealMachine real;
    program_fast_uart();  // receive interrupt still off: nothing moves on
    std::vector<std::uint8_t> sent(3000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 13 % 251);
    ASSERT_EQ(::write(pty.master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));

    EXPECT_LE(real.wait_ms(100), 3) << "no busy loop while the model takes nothing";
    EXPECT_LE(real.machine().hardware().uart(1).waiting_bytes(), pc::Uart8250::receive_queue_size)
        << "the rest waits in the kernel";

    g_received.clear();
    pc::dos::setvect(0x0C, keep_received_byte);
    pc::dos::outportb(0x21, 0xB8 & ~0x10);
    pc::dos::outportb(com1 + 1, 0x01);
    pc::dos::outportb(com1 + 4, 0x08);
    for (int i = 0; i < 100 && g_received.size() < sent.size(); ++i) real.wait_ms(20);
    EXPECT_EQ(g_received, sent);
    EXPECT_EQ(real.reported(), "");
}

// Ten seconds of the line waiting in the kernel (the process was stopped)
// reach the program in far less than ten seconds of machine time, each byte
// once it has read the one before, none lost; a stream at line rate
// afterwards keeps its pace.
TEST_F(SerialLinkTest, TenSecondsWaitingInTheKernelAreTakenAtOnce) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    program_uart();
    g_received.clear();
    pc::dos::setvect(0x0C, keep_received_byte);
    pc::dos::outportb(0x21, 0xB8 & ~0x10);
    pc::dos::outportb(com1 + 1, 0x01);
    pc::dos::outportb(com1 + 4, 0x08);
    std::vector<std::uint8_t> sent(4800);  // 10 s at 4800 baud
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 13 % 251);
    ASSERT_EQ(::write(pty.master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));

    const pc::Micros start = machine().now_us();
    for (int i = 0; i < 100'000 && g_received.size() < sent.size(); ++i) {
        if (!machine().has_events()) ::usleep(100);
        machine().halt();
    }
    EXPECT_EQ(g_received, sent);
    EXPECT_LT(machine().now_us() - start, 1'000'000) << "taken as fast as read, not at the line's pace";
    EXPECT_EQ(pc::dos::inportb(com1 + 5) & 0x1E, 0x00) << "no overrun";

    // Bytes one character time apart: handed on as they come.
    const pc::Micros character_us = machine().hardware().uart(1).receive_character_us();
    for (const char byte : {'a', 'b'}) {
        machine().schedule_in(character_us, [] {});
        machine().halt();
        const pc::Micros at = machine().now_us();
        ASSERT_EQ(::write(pty.master(), &byte, 1), 1);
        const std::size_t before = g_received.size();
        for (int i = 0; i < 1000 && g_received.size() == before; ++i) {
            ::usleep(100);
            machine().halt();
        }
        EXPECT_EQ(g_received.back(), byte);
        EXPECT_EQ(machine().now_us(), at) << "no wait behind the backlog";
    }
}

TEST_F(SerialLinkTest, OutputTheDeviceRefusesIsSentWhenItTakesMore) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    RealMachine real;
    program_fast_uart();
    // Another writer fills the line until the device takes nothing more
    // (the kernel moves some on to the peer's side meanwhile: fill again).
    const int filler = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::vector<std::uint8_t> expected;
    const std::vector<std::uint8_t> block(512, 'f');
    for (bool took = true; took; ::usleep(20'000)) {
        took = false;
        for (ssize_t n; (n = ::write(filler, block.data(), block.size())) > 0; took = true) {
            expected.insert(expected.end(), block.begin(), block.begin() + n);
        }
    }
    ::close(filler);

    const auto transmitter_empty = [] { return (pc::dos::inportb(com1 + 5) & 0x20) != 0; };
    std::uint8_t next = 0x20;
    const auto send = [&] {
        pc::dos::outportb(com1, next);
        expected.push_back(next);
        next = next == 0x7E ? 0x20 : next + 1;
    };
    for (int i = 0; i < 20 && transmitter_empty(); ++i) {
        send();
        real.wait_ms(1);
    }
    EXPECT_FALSE(transmitter_empty()) << "held busy while the device is full";
    EXPECT_LE(real.wait_ms(100), 3) << "waiting for the device does not spin";

    // The peer reads; nothing else happens on the line.
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 100 && got.size() < expected.size(); ++i) {
        const auto more = drain(pty.master());
        got.insert(got.end(), more.begin(), more.end());
        real.wait_ms(5);
    }
    EXPECT_EQ(got, expected) << "every byte once, in order";
    EXPECT_TRUE(transmitter_empty());

    // And the line flows on.
    for (int i = 0; i < 200; ++i) {
        for (int waited = 0; !transmitter_empty() && waited < 100; ++waited) real.wait_ms(1);
        send();
    }
    for (int i = 0; i < 100 && got.size() < expected.size(); ++i) {
        real.wait_ms(5);
        const auto more = drain(pty.master());
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(real.reported(), "");
}

TEST_F(SerialLinkTest, TheDeviceMarksLineErrorsAndDataComesThroughUnchanged) {
    Pty pty;
    ::setenv("KXMODUL_COM1", pty.slave_path().c_str(), 1);
    program_uart();
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(t.c_iflag & (PARMRK | INPCK | IGNPAR | IGNBRK | BRKINT), static_cast<tcflag_t>(PARMRK | INPCK));

    g_received.clear();
    pc::dos::setvect(0x0C, keep_received_byte);
    pc::dos::outportb(0x21, 0xB8 & ~0x10);
    pc::dos::outportb(com1 + 1, 0x01);
    pc::dos::outportb(com1 + 4, 0x08);
    const std::vector<std::uint8_t> sent = {0xFF, 0x00, 0xFF, 0xFF, 'A', 0x00, 0x00, 0xFF};
    ASSERT_EQ(::write(pty.master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    for (int i = 0; i < 1000 && g_received.size() < sent.size(); ++i) {
        if (!machine().has_events()) ::usleep(1000);
        machine().halt();
    }
    EXPECT_EQ(g_received, sent);
    EXPECT_EQ(pc::dos::inportb(com1 + 5) & 0x1E, 0x00) << "no line error";
}

}  // namespace
