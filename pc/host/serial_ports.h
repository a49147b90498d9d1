// The serial devices of the host, for the user choosing one. On Linux:
// what each is (driver, USB ids, stable name), whether this user may open
// it, which group to join when not, and which process holds it now,
// everything read below a root directory so a test can point the scan at a
// made-up /dev, /sys and /proc. On Windows: the COM ports the system
// knows, with their names from Device Manager and whether one is in use.
// The program calls ports_table(scan_serial_ports()) on both.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32

namespace pc::host {

struct SerialPortInfo {
    std::string device;         // "COM3", as -p takes it
    std::string kernel_device;  // "\Device\Serial0", the driver's device behind it; empty when unknown
    std::string friendly_name;  // "USB Serial Port (COM3)", empty when Windows gives none
    bool in_use = false;        // another program has it open
    std::string problem;        // why else it could not be opened; empty when it could
};

// The COM ports in HARDWARE\DEVICEMAP\SERIALCOMM, sorted by number, each
// opened for a moment to see whether it is free.
std::vector<SerialPortInfo> scan_serial_ports();

// A plain-text table of the ports, or that none was found.
std::string ports_table(const std::vector<SerialPortInfo>& ports);

// The ports to start with when the one named is not there, adapters
// (not the machine's own \Device\Serial ports) and free ones first:
// "found COM5 (USB Serial Port (COM5)), COM1: start with -p COM5", or
// "no serial adapter found".
std::string no_hardware_hint(const std::vector<SerialPortInfo>& ports);

}  // namespace pc::host

#else

#include <sys/types.h>

#include <optional>

namespace pc::host {

struct SerialPortInfo {
    std::string device;                // "/dev/ttyUSB0"
    std::string by_id;                 // "/dev/serial/by-id/usb-…", empty when none
    std::string driver;                // "ftdi_sio", empty when unknown
    std::string usb_id;                // "0403:6001", empty for a device not on USB
    std::string product;               // the USB product text, empty when none
    bool has_hardware = true;          // false for a legacy ttyS the kernel lists without a UART
    bool may_open = false;             // read and write allowed for this user
    std::string group_to_join;         // the device's group (a number when it has no name), when joining it would help
    std::vector<std::string> holders;  // "4321 picocom" for each process that has it open
};

// Whose permissions decide may_open.
struct Credentials {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // the effective group and the supplementary ones
};

// The effective user and groups of this process.
Credentials current_credentials();

// Whether who may read and write a file of this owner, group and mode, as
// the kernel decides it from the mode bits (the owner's bits for the owner,
// else the group's for a member, else the others'; root always).
bool mode_allows_read_write(mode_t mode, uid_t owner, gid_t group, const Credentials& who);

// The serial devices in root/dev, sorted by name. Without who, may_open is
// asked of the kernel (access(), which also knows ACLs); with who, it is
// judged from the mode bits for those credentials.
std::vector<SerialPortInfo> scan_serial_ports(const std::string& root = "/",
                                              const std::optional<Credentials>& who = std::nullopt);

// A plain-text table of the ports, one row for each port with hardware, then
// one line naming the legacy ports without hardware, and hints: programs
// running that are known to grab USB serial adapters, or that no serial
// device was found at all. Every name in it is made printable.
std::string ports_table(const std::vector<SerialPortInfo>& ports, const std::string& root = "/");

// The adapters to use instead of a port without hardware, USB ones first:
// "found /dev/ttyUSB0 (FT232R USB UART): start with -p /dev/ttyUSB0", or
// "no serial adapter found"; made printable.
std::string no_hardware_hint(const std::vector<SerialPortInfo>& ports);

// True for a legacy ttyS the kernel lists without a UART behind it (sysfs
// type 0); symlinks such as /dev/serial/by-id/… are followed first.
bool device_has_no_hardware(const std::string& device_path, const std::string& root = "/");

}  // namespace pc::host

#endif  // _WIN32
