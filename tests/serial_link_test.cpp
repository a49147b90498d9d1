// The host serial link: which device COMn is, and what the user is told
// when it cannot be opened, is taken by another program or disappears.
// Pseudo-terminals stand in for the serial devices.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "pc/cpu.h"
#include "pc/hardware.h"
#include "pc/host/serial_link.h"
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

class SerialLinkTest : public kxtest::MachineTest {
protected:
    SerialLinkTest() {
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
    EXPECT_EQ(screen(), "kxmodul: cannot open COM1 device " + path +
                            ": No such file or directory (set KXMODUL_COM1 to the serial device); the serial line is "
                            "dead\n");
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
    pc::Machine real(std::make_unique<pc::RealClock>());
    pc::MachineScope scope(real);
    std::string reported;
    real.set_report_sink([&reported](std::string_view line) { reported.append(line).append("\n"); });
    real.hardware().set_serial_opener(pc::host::host_serial_opener(real));
    program_uart();

    ASSERT_EQ(::write(pty.master(), "A", 1), 1);
    const auto wait_ms = [&real](int ms) {
        bool done = false;
        const auto id = real.schedule_in(ms * 1000, [&done] { done = true; });
        int halts = 0;
        while (!done) {
            real.halt();
            ++halts;
        }
        real.cancel(id);
        return halts;
    };
    for (int i = 0; i < 100 && real.hardware().uart(1).waiting_bytes() == 0 &&
                    (pc::dos::inportb(com1 + 5) & 0x01) == 0;
         ++i) {
        wait_ms(10);
    }
    pty.close_master();  // the adapter is pulled out
    wait_ms(20);
    EXPECT_EQ(reported, "kxmodul: COM1 device " + pty.slave_path() +
                            " is gone (hung up); the serial line is dead from now on\n");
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

}  // namespace
