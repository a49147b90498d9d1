// The Windows COM ports' names: which device COMn is, what -p and
// KXMODUL_COMn turn into, and how the --ports table and the hint for a
// missing port read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/host/serial_link.h"
#include "pc/host/serial_ports.h"
#include "pc/host/windows/serial_link.h"

namespace {

// Checks how serial ports are named in text: the device path for a COM name, the order in which
// the sources of a port's device are asked, the table of ports and the hint with a suggested port.
// The table and the hint work on lists made up here with port(), so they don't depend on the ports
// of the machine. Only the device choice has state that outlives a call, and its fixture resets
// that around each test.
TEST(ComDevicePath, ComNamesBecomeDevicePathsAndEverythingElseStays) {
    struct Case {
        const char* given;
        const char* path;
    };
    const Case cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"com3", "\\\\.\\COM3"},
        {"Com12", "\\\\.\\COM12"},
        {"COM256", "\\\\.\\COM256"},
        {"COM05", "\\\\.\\COM5"},
        {"COM0", "\\\\.\\COM0"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"\\\\.\\com3", "\\\\.\\com3"},
        {"COM", "COM"},
        {"COM1:", "COM1:"},
        {"COMX", "COMX"},
        {"COM1A", "COM1A"},
        {" COM1", " COM1"},
        {"LPT1", "LPT1"},
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::host::com_device_path(c.given), c.path) << c.given;
}

// The override and the environment variable belong to the whole process. They are cleared before a
// test so that it starts from the defaults, and afterwards so that nothing leaks into later tests.
// An empty value removes the variable on Windows.
class SerialDevicePath : public ::testing::Test {
protected:
    SerialDevicePath() {
        pc::host::set_serial_device_override("");
        ::_putenv_s("KXMODUL_COM2", "");
    }
    ~SerialDevicePath() override {
        pc::host::set_serial_device_override("");
        ::_putenv_s("KXMODUL_COM2", "");
    }
};

TEST_F(SerialDevicePath, TheCommandLineThenTheEnvironmentThenTheComPortOfThatNumber) {
    EXPECT_EQ(pc::host::serial_device_path(1), "\\\\.\\COM1");
    EXPECT_EQ(pc::host::serial_device_path(4), "\\\\.\\COM4");

    ::_putenv_s("KXMODUL_COM2", "com7");
    // A name from the environment goes through the same conversion as one from the command line.
    EXPECT_EQ(pc::host::serial_device_path(2), "\\\\.\\COM7");
    EXPECT_EQ(pc::host::serial_device_path(1), "\\\\.\\COM1") << "only COM2 is named";
    ::_putenv_s("KXMODUL_COM2", "\\\\.\\CNCB0");
    EXPECT_EQ(pc::host::serial_device_path(2), "\\\\.\\CNCB0");

    // The variable still names CNCB0 here, so the result shows which source wins.
    pc::host::set_serial_device_override("COM11");
    EXPECT_EQ(pc::host::serial_device_path(2), "\\\\.\\COM11") << "-p wins over the environment";
    EXPECT_EQ(pc::host::serial_device_path(1), "\\\\.\\COM11") << "-p stands for whichever port is chosen";
}

// Builds a port that is free and without a problem unless told otherwise. The designated
// initialisers have to keep the order of the fields in SerialPortInfo.
pc::host::SerialPortInfo port(std::string device, std::string kernel, std::string name, bool in_use = false,
                              std::string problem = "") {
    return {.device = std::move(device),
            .kernel_device = std::move(kernel),
            .friendly_name = std::move(name),
            .in_use = in_use,
            .problem = std::move(problem)};
}

TEST(PortsTable, OneRowForEachPortWithItsNameAndState) {
    // The rows cover one state each. "(COM1)" is cut from the name because the first column has
    // it, an empty field shows as "-", and the escape character becomes "?" so that a device name
    // can't control the terminal. A problem text takes the place of the state. Columns are as wide
    // as their longest entry plus two blanks.
    const std::vector<pc::host::SerialPortInfo> ports = {
        port("COM1", "\\Device\\Serial0", "Communications Port (COM1)"),
        port("COM5", "\\Device\\VCP0", "USB Serial Port (COM5)", true),
        port("COM12", "\\Device\\Silabser0", ""),
        port("COM13", "", "Bad\x1b[2JName", false, "The device is not ready (error 21)"),
    };
    EXPECT_EQ(pc::host::ports_table(ports),
              "PORT   DEVICE             NAME                 STATE\n"
              "COM1   \\Device\\Serial0    Communications Port  free\n"
              "COM5   \\Device\\VCP0       USB Serial Port      in use by another program\n"
              "COM12  \\Device\\Silabser0  -                    free\n"
              "COM13  -                  Bad?[2JName          The device is not ready (error 21)\n");
    EXPECT_EQ(pc::host::ports_table({}), "no serial ports found\n");
}

TEST(PortsHint, FreeAdaptersComeFirstThenTheMachinesOwnPortsThenTakenOnes) {
    struct Case {
        std::vector<pc::host::SerialPortInfo> ports;
        std::string hint;
    };
    // The port listed first is also the one suggested. COM4 on VCP0 comes before COM1 on Serial0,
    // but a port in use or with a problem goes behind the usable ones, even if it is an adapter.
    const Case cases[] = {
        {{}, "no serial adapter found"},
        {{port("COM1", "\\Device\\Serial0", "Communications Port (COM1)")},
         "found COM1 (Communications Port): start with -p COM1"},
        {{port("COM1", "\\Device\\Serial0", ""), port("COM4", "\\Device\\VCP0", "USB Serial Port (COM4)")},
         "found COM4 (USB Serial Port), COM1: start with -p COM4"},
        {{port("COM3", "\\Device\\VCP0", "", true), port("COM1", "\\Device\\Serial0", "")},
         "found COM1, COM3: start with -p COM1"},
        {{port("COM3", "\\Device\\VCP0", "", false, "broken"), port("COM4", "\\Device\\VCP1", "")},
         "found COM4, COM3: start with -p COM4"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::host::no_hardware_hint(c.ports), c.hint);
}

}  // namespace
