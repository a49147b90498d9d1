// The list of the host's serial devices, read from a made-up /dev, /sys and
// /proc in a scratch directory: what each device is, who may open it, who
// holds it, the table and hints the user sees.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/host/serial_ports.h"

namespace {

namespace fs = std::filesystem;
using pc::host::Credentials;
using pc::host::SerialPortInfo;

// Paths here are written as seen from inside the root, and FakeRoot puts its scratch directory in
// front. The scan reports them in the same form, so this constant is both where the link is
// created and the by_id value expected back.
constexpr const char* usb_by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
constexpr const char* usb_device_dir = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
// Lies two levels below usb_device_dir, where idVendor, idProduct and product are. The tty's
// device link ends here, so finding the USB data means climbing from ttyUSB0 through 1-2:1.0 to
// 1-2.
constexpr const char* usb_port_dir = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0";
constexpr const char* legacy_dir = "/sys/devices/platform/serial8250";
// The port, with its controller 00:01:0 and the PnP device 00:01 as parent and grandparent. The
// fixture gives each of the three levels a driver link of its own.
constexpr const char* pnp_port_dir = "/sys/devices/pnp0/00:01/00:01:0/00:01:0.0";

// A directory tree standing in for the root of a Linux system.
class FakeRoot {
public:
    FakeRoot() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
        // it holds the real directory name only after the call.
        std::string pattern = (fs::temp_directory_path() / "serial_ports_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
        root_ = pattern;
    }
    ~FakeRoot() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    // Plain string concatenation, because joining with the path operator / would drop root_ when
    // inside is absolute, as the paths here are.
    std::string host(const std::string& inside) const { return root_ + inside; }

    // Missing parent directories are created first. The mode is set by chmod once the content is
    // written, so the umask doesn't trim it: 0666 stays 0666.
    void file(const std::string& inside, const std::string& content, mode_t mode = 0644) {
        fs::create_directories(fs::path(host(inside)).parent_path());
        std::ofstream(host(inside)) << content;
        ::chmod(host(inside).c_str(), mode);
    }
    void dir(const std::string& inside) { fs::create_directories(host(inside)); }
    // A symlink holding target as it is (absolute targets mean inside the root).
    void link(const std::string& inside, const std::string& target) {
        fs::create_directories(fs::path(host(inside)).parent_path());
        // The target need not exist, but the link must not: create_symlink throws on an existing
        // name. A test that replaces a link has to remove the old one first.
        fs::create_symlink(target, host(inside));
    }
    // A symlink to target written relative to the link, as sysfs and udev do.
    void relative_link(const std::string& inside, const std::string& target) {
        // Worked out from the text of the paths alone, so the target may still be missing. For a
        // link in /dev/serial/by-id to /dev/ttyUSB0 the result is ../../ttyUSB0.
        link(inside, fs::path(target).lexically_relative(fs::path(inside).parent_path()).string());
    }
    struct stat stat_of(const std::string& inside) const {
        struct stat st {};
        ::stat(host(inside).c_str(), &st);
        return st;
    }

private:
    std::string root_;
};

// A USB adapter held by a terminal program and open to its group only, a
// legacy port with hardware, legacy ports without, a virtual console that
// is no serial device, and ModemManager running.
class SerialPortsTest : public ::testing::Test {
protected:
    // The fixture is constructed anew for each test, so a test may delete or replace parts of the
    // tree without affecting the others.
    SerialPortsTest() {
        // Mode 0660 gives read and write to owner and group and nothing to others. This is what
        // makes the port closed to stranger and leads to the advice to join a group.
        r.file("/dev/ttyUSB0", "", 0660);
        r.relative_link(usb_by_id, "/dev/ttyUSB0");
        r.file(std::string(usb_device_dir) + "/idVendor", "0403\n");
        r.file(std::string(usb_device_dir) + "/idProduct", "6001\n");
        r.file(std::string(usb_device_dir) + "/product", "FT232R USB UART\n");
        r.dir("/sys/bus/usb-serial/drivers/ftdi_sio");
        r.relative_link(std::string(usb_port_dir) + "/driver", "/sys/bus/usb-serial/drivers/ftdi_sio");
        r.relative_link(std::string(usb_port_dir) + "/tty/ttyUSB0/device", usb_port_dir);
        r.relative_link("/sys/class/tty/ttyUSB0", std::string(usb_port_dir) + "/tty/ttyUSB0");

        r.dir("/sys/bus/platform/drivers/serial8250");
        r.relative_link(std::string(legacy_dir) + "/driver", "/sys/bus/platform/drivers/serial8250");
        legacy_port(0, "0");
        // Together with port 0 this leaves a gap at ttyS1, which has hardware. The table therefore
        // has to print one single name and one range: ttyS0, then ttyS2 to ttyS4.
        for (int n : {2, 3, 4}) legacy_port(n, "0");
        // A port with a UART, as newer kernels show it: the serial core's
        // port and controller devices between the tty and the PnP device.
        r.file("/dev/ttyS1", "", 0666);
        r.file(std::string(pnp_port_dir) + "/tty/ttyS1/type", "4\n");
        r.relative_link(std::string(pnp_port_dir) + "/tty/ttyS1/device", pnp_port_dir);
        r.relative_link("/sys/class/tty/ttyS1", std::string(pnp_port_dir) + "/tty/ttyS1");
        r.dir("/sys/bus/serial-base/drivers/port");
        r.dir("/sys/bus/serial-base/drivers/ctrl");
        r.dir("/sys/bus/pnp/drivers/serial");
        // The nearest driver link is not the answer here: the first two levels lead to port and
        // ctrl on the serial-base bus, and the expected driver is serial, found at the third level
        // up.
        r.relative_link(std::string(pnp_port_dir) + "/driver", "/sys/bus/serial-base/drivers/port");
        r.relative_link(fs::path(pnp_port_dir).parent_path().string() + "/driver", "/sys/bus/serial-base/drivers/ctrl");
        r.relative_link(fs::path(pnp_port_dir).parent_path().parent_path().string() + "/driver",
                        "/sys/bus/pnp/drivers/serial");

        r.file("/dev/tty1", "", 0620);
        // This entry has no device link, unlike the serial ports, and the scan is expected to
        // leave it out: six ports are found, and tty1 is not among them.
        r.dir("/sys/class/tty/tty1");

        r.file("/proc/4321/comm", "picocom\n");
        r.link("/proc/4321/fd/0", "/dev/pts/3");
        // Two descriptors of one process on the same device must give a single holder, "4321
        // picocom". Descriptor 0 points to a terminal that is not in the list and adds nothing.
        r.link("/proc/4321/fd/5", "/dev/ttyUSB0");
        r.link("/proc/4321/fd/6", "/dev/ttyUSB0");
        r.file("/proc/812/comm", "ModemManager\n");
        // With no descriptors this process holds no port, yet the table still has to warn about
        // it, because the warning goes by the process name.
        r.dir("/proc/812/fd");

        // The files belong to whoever runs the tests, so the group number is read back from the
        // file and written into /etc/group under the name dialout. The root entry has 99999 so
        // that it doesn't match first when the tests run with group 0.
        const auto st = r.stat_of("/dev/ttyUSB0");
        r.file("/etc/group", "root:x:99999:\ndialout:x:" + std::to_string(st.st_gid) + ":someone\n");
        // Neither the owner of the files nor in their group.
        stranger = {.uid = st.st_uid + 1, .groups = {st.st_gid + 1}};
    }

    // ttyS<n> under the serial8250 platform device, with its sysfs type
    // (an absolute link, which must be taken as inside the root).
    void legacy_port(int n, const std::string& type) {
        const std::string name = "ttyS" + std::to_string(n);
        const std::string dir = std::string(legacy_dir) + "/tty/" + name;
        r.file("/dev/" + name, "", 0666);
        // The type file decides has_hardware in these tests: ports with 0 are expected to have
        // none, while ttyS1 with 4 has a UART.
        r.file(dir + "/type", type + "\n");
        r.relative_link(dir + "/device", legacy_dir);
        r.link("/sys/class/tty/" + name, dir);
    }

    FakeRoot r;
    Credentials stranger;
};

// The field order matters, as the tables below fill this by position. Holders are written as
// process number, space, process name.
struct ExpectedPort {
    std::string device, by_id, driver, usb_id, product;
    bool has_hardware, may_open;
    std::string group_to_join;
    std::vector<std::string> holders;
};

TEST_F(SerialPortsTest, EachDeviceIsDescribed) {
    const std::vector<ExpectedPort> expected = {
        {"/dev/ttyS0", "", "serial8250", "", "", false, true, "", {}},
        {"/dev/ttyS1", "", "serial", "", "", true, true, "", {}},
        {"/dev/ttyS2", "", "serial8250", "", "", false, true, "", {}},
        {"/dev/ttyS3", "", "serial8250", "", "", false, true, "", {}},
        {"/dev/ttyS4", "", "serial8250", "", "", false, true, "", {}},
        {"/dev/ttyUSB0",
         usb_by_id,
         "ftdi_sio",
         "0403:6001",
         "FT232R USB UART",
         true,
         false,
         "dialout",
         {"4321 picocom"}},
    };
    // Passing stranger makes may_open depend on the mode bits and not on the user who runs the
    // tests, who owns these files and could open them.
    const auto ports = pc::host::scan_serial_ports(r.root(), stranger);
    // Stops the test on a wrong count, since the loop indexes expected by the position in ports.
    // The comparison by position also fixes the order of the list: ttyS0 to ttyS4, then ttyUSB0.
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].device);
        const SerialPortInfo& p = ports[i];
        const ExpectedPort& e = expected[i];
        EXPECT_EQ(p.device, e.device);
        EXPECT_EQ(p.by_id, e.by_id);
        EXPECT_EQ(p.driver, e.driver);
        EXPECT_EQ(p.usb_id, e.usb_id);
        EXPECT_EQ(p.product, e.product);
        EXPECT_EQ(p.has_hardware, e.has_hardware);
        EXPECT_EQ(p.may_open, e.may_open);
        EXPECT_EQ(p.group_to_join, e.group_to_join);
        EXPECT_EQ(p.holders, e.holders);
    }
}

TEST_F(SerialPortsTest, TableHasOneRowPerPortWithHardwareThenHints) {
    // Each column but the last is as wide as its longest cell plus two spaces: /dev/ttyUSB0 has 12
    // characters, so BY-ID starts after 14. Empty values are shown as a dash.
    const std::string expected =
        "DEVICE        BY-ID                                                           DRIVER    USB ID     "
        "PRODUCT          ACCESS                  HELD BY\n"
        "/dev/ttyS1    -                                                               serial    -          "
        "-                yes                     -\n"
        "/dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0  ftdi_sio  0403:6001  "
        "FT232R USB UART  no: join group dialout  4321 picocom\n"
        "without hardware (listed by the kernel all the same): /dev/ttyS0, /dev/ttyS2 to /dev/ttyS4\n"
        "ModemManager (pid 812) is known to grab USB serial adapters; to stop it: sudo systemctl stop ModemManager\n";
    EXPECT_EQ(pc::host::ports_table(pc::host::scan_serial_ports(r.root(), stranger), r.root()), expected);
}

// Names anyone can give: a by-id link's (from the adapter's serial number)
// and a process's (prctl), here with sequences that would set the title
// and clear the screen.
TEST_F(SerialPortsTest, NamesFromOutsideAreShownPrintable) {
    // The ordinary by-id link goes, so that the hostile name is the one left for ttyUSB0. Clearing
    // /proc removes both fixture processes before 4321 is created again under its new name.
    fs::remove_all(r.host("/dev/serial"));
    fs::remove_all(r.host("/proc"));
    r.relative_link("/dev/serial/by-id/usb-\x1b]2;X\x07\x1b[2J-if00", "/dev/ttyUSB0");
    // The bytes C2 9B are one control character in UTF-8 and become one question mark, not two.
    // Escape and bell are replaced likewise, while the printable rest of a sequence, such as [2J,
    // stays.
    r.file("/proc/4321/comm", "pico\x1b[2J\xc2\x9b[J\n");
    r.link("/proc/4321/fd/5", "/dev/ttyUSB0");
    const std::string table = pc::host::ports_table(pc::host::scan_serial_ports(r.root(), stranger), r.root());
    EXPECT_NE(table.find("/dev/ttyUSB0  /dev/serial/by-id/usb-?]2;X??[2J-if00  ftdi_sio  0403:6001  FT232R USB UART  "
                         "no: join group dialout  4321 pico?[2J?[J\n"),
              std::string::npos)
        << table;
}

TEST_F(SerialPortsTest, ProgramsThatGrabAdaptersAreNamedWithTheirRemedy) {
    struct Case {
        std::string pid, comm, line;
    };
    // The last two names merely begin like known ones and must give no line, so the whole name has
    // to match.
    const std::vector<Case> cases = {
        {"900", "brltty",
         "brltty (pid 900) is known to grab USB serial adapters; to remove it: sudo apt remove brltty\n"},
        {"901", "ModemManager",
         "ModemManager (pid 901) is known to grab USB serial adapters; to stop it: sudo systemctl stop ModemManager\n"},
        {"902", "ModemManagerX", ""},
        {"903", "brltty-x", ""},
    };
    // The fixture's own ModemManager would otherwise add its line to each case. For the same
    // reason the loop removes its process before the next one.
    fs::remove_all(r.host("/proc/812"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comm);
        r.file("/proc/" + c.pid + "/comm", c.comm + "\n");
        const std::string table = pc::host::ports_table({}, r.root());
        EXPECT_EQ(table, "no serial devices found\n" + c.line);
        fs::remove_all(r.host("/proc/" + c.pid));
    }
}

TEST_F(SerialPortsTest, GroupWithoutNameIsGivenByNumber) {
    // Without the file no name can be looked up, and the scan must carry on and give the number as
    // text.
    fs::remove(r.host("/etc/group"));
    const auto ports = pc::host::scan_serial_ports(r.root(), stranger);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.back().device, "/dev/ttyUSB0");
    EXPECT_EQ(ports.back().group_to_join, std::to_string(r.stat_of("/dev/ttyUSB0").st_gid));
}

TEST_F(SerialPortsTest, WithoutCredentialsTheKernelIsAskedAboutTheFileInTheRoot) {
    const auto ports = pc::host::scan_serial_ports(r.root());
    ASSERT_EQ(ports.size(), 6u);
    EXPECT_EQ(ports[1].device, "/dev/ttyS1");
    // ttyS1 has mode 0666 in the scratch tree, so the answer is yes for any user. Asking about the
    // real /dev/ttyS1 would make it depend on the machine.
    EXPECT_TRUE(ports[1].may_open);
}

TEST_F(SerialPortsTest, OnlyPortsWithoutHardwareGiveNoAdapterFound) {
    // Removing the /dev entry alone is enough to take a port off the list, though its /sys entry
    // stays behind. The by-id link and the descriptors of process 4321 now dangle, which the scan
    // has to tolerate.
    fs::remove_all(r.host("/dev/ttyUSB0"));
    fs::remove_all(r.host("/dev/ttyS1"));
    fs::remove_all(r.host("/proc/812"));
    EXPECT_EQ(pc::host::ports_table(pc::host::scan_serial_ports(r.root(), stranger), r.root()),
              "without hardware (listed by the kernel all the same): /dev/ttyS0, /dev/ttyS2 to /dev/ttyS4\n"
              "no serial adapter found\n");
}

TEST_F(SerialPortsTest, NoHardwareFollowsLinksFirst) {
    r.relative_link("/dev/serial/by-path/platform-serial8250-port0", "/dev/ttyS0");
    // Two links in a row: an absolute one, to be taken as inside the root, then a relative one
    // ending at ttyS0.
    r.link("/dev/com1", "/dev/serial/by-path/platform-serial8250-port0");
    struct Case {
        std::string path;
        bool no_hardware;
    };
    // The missing ttyS9 gives false: the function says yes for a port known to lack hardware, not
    // for a path it cannot find.
    const std::vector<Case> cases = {
        {"/dev/ttyS0", true},    {"/dev/ttyS1", false}, {"/dev/ttyS4", true},
        {"/dev/ttyUSB0", false}, {usb_by_id, false},    {"/dev/serial/by-path/platform-serial8250-port0", true},
        {"/dev/com1", true},     {"/dev/ttyS9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pc::host::device_has_no_hardware(c.path, r.root()), c.no_hardware);
    }
}

TEST(SerialPorts, EmptyTreeHasNoDevices) {
    FakeRoot empty;
    // None of /dev, /sys and /proc exists in this root, and the result is an empty list, not an
    // error.
    EXPECT_TRUE(pc::host::scan_serial_ports(empty.root()).empty());
    EXPECT_EQ(pc::host::ports_table({}, empty.root()), "no serial devices found\n");
    EXPECT_EQ(pc::host::no_hardware_hint({}), "no serial adapter found");
}

TEST(SerialPorts, NoHardwareHintNamesAdaptersUsbFirst) {
    const auto port = [](std::string device, std::string usb_id, std::string product, bool has_hardware) {
        SerialPortInfo p;
        p.device = std::move(device);
        p.usb_id = std::move(usb_id);
        p.product = std::move(product);
        p.has_hardware = has_hardware;
        return p;
    };
    const SerialPortInfo com1 = port("/dev/ttyS0", "", "", false);
    const SerialPortInfo com2 = port("/dev/ttyS1", "", "", true);
    const SerialPortInfo usb = port("/dev/ttyUSB0", "0403:6001", "FT232R USB UART", true);
    const SerialPortInfo acm = port("/dev/ttyACM0", "2341:0043", "", true);
    struct Case {
        std::vector<SerialPortInfo> ports;
        std::string hint;
    };
    // Ports without hardware are dropped, then those with a USB ID come before the others, each
    // group in the order given: acm, com2, usb becomes acm, usb, com2. The first name is the one
    // suggested for -p, and an empty product gets no brackets.
    const std::vector<Case> cases = {
        {{com1}, "no serial adapter found"},
        {{com1, com2}, "found /dev/ttyS1: start with -p /dev/ttyS1"},
        {{com1, com2, usb}, "found /dev/ttyUSB0 (FT232R USB UART), /dev/ttyS1: start with -p /dev/ttyUSB0"},
        {{acm, com2, usb},
         "found /dev/ttyACM0, /dev/ttyUSB0 (FT232R USB UART), /dev/ttyS1: start with -p /dev/ttyACM0"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::host::no_hardware_hint(c.ports), c.hint);
}

TEST(SerialPorts, ModeBitsDecideAsTheKernelDoes) {
    constexpr uid_t owner = 1000;
    constexpr gid_t group = 20;
    struct Case {
        const char* who_is;
        mode_t mode;
        Credentials who;
        bool allowed;
    };
    // One set of bits decides, the first that fits of owner, group and others, and it must hold
    // both read and write. With 0606 a group member gets the middle 0 and is refused, although
    // others have 6. User 0 passes even with mode 0000.
    const std::vector<Case> cases = {
        {"root", 0000, {0, {0}}, true},
        {"owner", 0600, {owner, {100}}, true},
        {"owner, read only", 0400, {owner, {100}}, false},
        // The owner's bits decide for the owner, even when the group's allow.
        {"owner in the group", 0066, {owner, {group}}, false},
        {"member", 0660, {1001, {100, group}}, true},
        {"member, write only", 0620, {1001, {group}}, false},
        {"member, others allowed", 0606, {1001, {group}}, false},
        {"other", 0660, {1001, {100}}, false},
        {"other, allowed", 0666, {1001, {100}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who_is);
        EXPECT_EQ(pc::host::mode_allows_read_write(c.mode, owner, group, c.who), c.allowed);
    }
}

}  // namespace
