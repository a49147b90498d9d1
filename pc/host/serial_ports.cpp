// The host's serial devices as sysfs, /dev and /proc describe them, read
// below a root directory so the same code runs on a made-up tree.
#include "pc/host/serial_ports.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "pc/host/text_table.h"

namespace pc::host {

namespace fs = std::filesystem;

namespace {

// Names of serial devices whatever sysfs says: a prefix and a number.
constexpr std::array<std::string_view, 12> serial_prefixes = {"ttyUSB",   "ttyACM", "ttyS",   "ttyAMA",
                                                              "ttyAML",   "ttymxc", "ttySAC", "ttyTHS",
                                                              "ttyXRUSB", "ttyGS",  "rfcomm", "ttyHS"};

// The prefix of the legacy ports that may have no UART behind them.
constexpr std::string_view legacy_prefix = "ttyS";

// sysfs "type" of a serial8250 port without hardware (PORT_UNKNOWN).
constexpr std::string_view no_uart_type = "0";

// Where the serial core's own drivers sit in sysfs.
constexpr std::string_view serial_core_drivers = "/sys/bus/serial-base/drivers/";

// More symlinks than this on one path is a loop.
constexpr int max_symlinks = 40;

// Programs known to open USB serial adapters as soon as they appear, and
// what stops them.
struct Grabber {
    std::string_view comm;
    std::string_view verb;
    std::string_view command;
};
constexpr std::array<Grabber, 2> grabbers = {{
    {"ModemManager", "stop", "sudo systemctl stop ModemManager"},
    {"brltty", "remove", "sudo apt remove brltty"},
}};

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool has_serial_name(std::string_view name) {
    return std::any_of(serial_prefixes.begin(), serial_prefixes.end(), [name](std::string_view prefix) {
        return name.substr(0, prefix.size()) == prefix && all_digits(name.substr(prefix.size()));
    });
}

bool is_legacy_name(std::string_view name) {
    return name.substr(0, legacy_prefix.size()) == legacy_prefix && all_digits(name.substr(legacy_prefix.size()));
}

// The file on this machine for a path inside root.
std::string host_path(const std::string& root, const std::string& inside) {
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    if (r == "/") return inside;
    return r + inside;
}

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string join_path(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& p : parts) path += "/" + p;
    return path.empty() ? "/" : path;
}

// A path inside root with every symlink on it followed, absolute link
// targets taken as inside root too; empty on a symlink loop.
std::string resolve_inside(const std::string& root, const std::string& path) {
    std::string start = path;
    if (start.empty() || start[0] != '/')
        start = (root == "/" ? fs::current_path().string() : std::string()) + "/" + start;
    std::deque<std::string> todo;
    for (auto& p : split_path(start)) todo.push_back(std::move(p));
    std::vector<std::string> done;
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(std::move(part));
        std::error_code ec;
        const std::string here = host_path(root, join_path(done));
        if (!fs::is_symlink(fs::symlink_status(here, ec))) continue;
        const std::string target = fs::read_symlink(here, ec).string();
        if (ec || ++links > max_symlinks) return {};
        done.pop_back();
        if (!target.empty() && target[0] == '/') done.clear();
        const auto parts = split_path(target);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return join_path(done);
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The first line of a small file (a sysfs attribute), without trailing
// blanks; empty when it cannot be read.
std::string read_attribute(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// An attribute inside root, with the symlinks on its path taken as inside
// root too (a made-up tree may hold absolute ones).
std::string read_inside(const std::string& root, const std::string& path) {
    const std::string file = resolve_inside(root, path);
    return file.empty() ? std::string() : read_attribute(host_path(root, file));
}

bool exists_inside(const std::string& root, const std::string& path) {
    const std::string file = resolve_inside(root, path);
    std::error_code ec;
    return !file.empty() && fs::exists(host_path(root, file), ec);
}

std::vector<std::string> directory_names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Names sort by their letters, then by their number as a number.
bool natural_less(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        const std::string digits = s.substr(i);
        return std::pair{s.substr(0, i), digits.empty() ? -1L : std::stol(digits.substr(0, 9))};
    };
    return split(a) < split(b);
}

// A legacy port's sysfs type says the kernel found no UART there.
bool legacy_without_uart(const std::string& root, const std::string& name) {
    return is_legacy_name(name) && read_inside(root, "/sys/class/tty/" + name + "/type") == no_uart_type;
}

// The name of a group: from the system's group database on the real
// machine, from root/etc/group on a made-up tree; else the number.
std::string group_name(const std::string& root, gid_t gid) {
    if (host_path(root, "/") == "/") {
        if (const group* g = ::getgrgid(gid)) return g->gr_name;
        return std::to_string(gid);
    }
    std::ifstream in(host_path(root, "/etc/group"));
    for (std::string line; std::getline(in, line);) {
        const auto fields = [&line] {
            std::vector<std::string> f;
            std::stringstream s(line);
            for (std::string field; std::getline(s, field, ':');) f.push_back(field);
            return f;
        }();
        if (fields.size() >= 3 && fields[2] == std::to_string(gid)) return fields[0];
    }
    return std::to_string(gid);
}

struct Process {
    std::string pid;
    std::string comm;
};

std::vector<Process> processes(const std::string& root) {
    std::vector<Process> found;
    for (const auto& name : directory_names(host_path(root, "/proc")))
        if (all_digits(name)) found.push_back({name, read_attribute(host_path(root, "/proc/" + name + "/comm"))});
    std::sort(found.begin(), found.end(),
              [](const Process& a, const Process& b) { return natural_less(a.pid, b.pid); });
    return found;
}

// For each open file's path, the processes holding it ("4321 picocom").
// Without root, only this user's processes can be looked into.
std::map<std::string, std::vector<std::string>> open_files(const std::string& root) {
    std::map<std::string, std::vector<std::string>> holders;
    for (const auto& process : processes(root)) {
        const std::string fd_dir = host_path(root, "/proc/" + process.pid + "/fd");
        std::vector<std::string> seen;
        for (const auto& fd : directory_names(fd_dir)) {
            std::error_code ec;
            const std::string target = fs::read_symlink(fd_dir + "/" + fd, ec).string();
            if (ec || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
            seen.push_back(target);
            holders[target].push_back(process.pid + " " + process.comm);
        }
    }
    return holders;
}

// What sysfs says about the tty: driver, and the USB device it sits on.
void describe_from_sysfs(const std::string& root, const std::string& name, SerialPortInfo& port) {
    const std::string device_dir = resolve_inside(root, "/sys/class/tty/" + name + "/device");
    std::error_code ec;
    if (device_dir.empty() || !fs::is_directory(host_path(root, device_dir), ec)) return;
    // Newer kernels put the serial core's own port and controller devices
    // (drivers "port" and "ctrl") between the tty and the device that tells
    // what the port is.
    for (std::string dir = device_dir; exists_inside(root, dir + "/driver"); dir = parent_of(dir)) {
        const std::string driver = resolve_inside(root, dir + "/driver");
        if (driver.rfind(serial_core_drivers, 0) == 0) continue;
        port.driver = base_name(driver);
        break;
    }
    for (std::string dir = device_dir; dir != "/" && dir != "/sys"; dir = parent_of(dir)) {
        const std::string vendor = read_inside(root, dir + "/idVendor");
        if (vendor.empty()) continue;
        port.usb_id = vendor + ":" + read_inside(root, dir + "/idProduct");
        port.product = read_inside(root, dir + "/product");
        return;
    }
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// "/dev/ttyS0, /dev/ttyS2 to /dev/ttyS31" for the legacy ports without a
// UART, which come by the dozen.
std::string legacy_ranges(const std::vector<SerialPortInfo>& ports) {
    std::vector<long> numbers;
    std::vector<std::string> runs;
    for (const auto& p : ports) {
        if (p.has_hardware) continue;
        const std::string name = base_name(p.device);
        if (is_legacy_name(name) && p.device == "/dev/" + name) {
            numbers.push_back(std::stol(name.substr(legacy_prefix.size(), 9)));
        } else {
            runs.push_back(p.device);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    const std::string stem = "/dev/" + std::string(legacy_prefix);
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (j >= i + 2) {
            runs.push_back(stem + std::to_string(numbers[i]) + " to " + stem + std::to_string(numbers[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k) runs.push_back(stem + std::to_string(numbers[k]));
        }
        i = j + 1;
    }
    return joined(runs, ", ");
}

}  // namespace

Credentials current_credentials() {
    Credentials who;
    who.uid = ::geteuid();
    who.groups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, more.data());
        if (got > 0) who.groups.insert(who.groups.end(), more.begin(), more.begin() + got);
    }
    return who;
}

bool mode_allows_read_write(mode_t mode, uid_t owner, gid_t group, const Credentials& who) {
    if (who.uid == 0) return true;
    const auto allows = [mode](mode_t read, mode_t write) { return (mode & read) != 0 && (mode & write) != 0; };
    if (who.uid == owner) return allows(S_IRUSR, S_IWUSR);
    if (std::find(who.groups.begin(), who.groups.end(), group) != who.groups.end()) return allows(S_IRGRP, S_IWGRP);
    return allows(S_IROTH, S_IWOTH);
}

std::vector<SerialPortInfo> scan_serial_ports(const std::string& root, const std::optional<Credentials>& who) {
    const bool real_system = host_path(root, "/") == "/";
    const Credentials credentials = who ? *who : current_credentials();

    std::map<std::string, std::string> by_id;
    for (const auto& link : directory_names(host_path(root, "/dev/serial/by-id"))) {
        const std::string inside = "/dev/serial/by-id/" + link;
        const std::string target = resolve_inside(root, inside);
        if (!target.empty() && (by_id.count(target) == 0 || inside < by_id[target])) by_id[target] = inside;
    }
    const auto holders = open_files(root);

    std::vector<SerialPortInfo> ports;
    for (const auto& name : directory_names(host_path(root, "/dev"))) {
        const bool in_sysfs = exists_inside(root, "/sys/class/tty/" + name + "/device");
        if (!has_serial_name(name) && !in_sysfs) continue;
        const std::string device = "/dev/" + name;
        struct stat st {};
        if (::lstat(host_path(root, device).c_str(), &st) != 0) continue;
        // A plain file stands in for a device only in a made-up tree; on the
        // real system it is what writing to a missing device leaves behind.
        if (!S_ISCHR(st.st_mode) && !(S_ISREG(st.st_mode) && !real_system)) continue;

        SerialPortInfo port;
        port.device = device;
        if (const auto it = by_id.find(device); it != by_id.end()) port.by_id = it->second;
        describe_from_sysfs(root, name, port);
        port.has_hardware = !legacy_without_uart(root, name);
        port.may_open = who ? mode_allows_read_write(st.st_mode, st.st_uid, st.st_gid, *who)
                            : ::access(host_path(root, device).c_str(), R_OK | W_OK) == 0;
        const bool group_may = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
        const bool member =
            std::find(credentials.groups.begin(), credentials.groups.end(), st.st_gid) != credentials.groups.end();
        if (!port.may_open && group_may && !member) port.group_to_join = group_name(root, st.st_gid);
        if (const auto it = holders.find(device); it != holders.end()) port.holders = it->second;
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return natural_less(a.device, b.device); });
    return ports;
}

std::string ports_table(const std::vector<SerialPortInfo>& ports, const std::string& root) {
    // Names from a device's descriptor, a by-id link or a process must not
    // steer the terminal: the table and every line are made printable.
    std::vector<TableRow> rows = {{"DEVICE", "BY-ID", "DRIVER", "USB ID", "PRODUCT", "ACCESS", "HELD BY"}};
    for (const auto& p : ports) {
        if (!p.has_hardware) continue;
        const std::string access = p.may_open                ? "yes"
                                   : p.group_to_join.empty() ? "no"
                                                             : "no: join group " + p.group_to_join;
        rows.push_back({p.device, or_dash(p.by_id), or_dash(p.driver), or_dash(p.usb_id), or_dash(p.product), access,
                        or_dash(joined(p.holders, ", "))});
    }

    std::string out;
    if (rows.size() > 1) out += table_text(rows);
    const std::string without_uart = legacy_ranges(ports);
    if (!without_uart.empty())
        out += printable("without hardware (listed by the kernel all the same): " + without_uart) + "\n";
    if (ports.empty()) {
        out += "no serial devices found\n";
    } else if (rows.size() == 1) {
        out += no_hardware_hint(ports) + "\n";
    }

    for (const auto& process : processes(root))
        for (const auto& g : grabbers)
            if (process.comm == g.comm)
                out += std::string(g.comm) + " (pid " + process.pid + ") is known to grab USB serial adapters; to " +
                       std::string(g.verb) + " it: " + std::string(g.command) + "\n";
    return out;
}

std::string no_hardware_hint(const std::vector<SerialPortInfo>& ports) {
    std::vector<const SerialPortInfo*> found;
    for (const auto& p : ports)
        if (p.has_hardware && !p.usb_id.empty()) found.push_back(&p);
    for (const auto& p : ports)
        if (p.has_hardware && p.usb_id.empty()) found.push_back(&p);
    if (found.empty()) return "no serial adapter found";
    std::vector<std::string> names;
    for (const auto* p : found) names.push_back(p->device + (p->product.empty() ? "" : " (" + p->product + ")"));
    return printable("found " + joined(names, ", ") + ": start with -p " + found.front()->device);
}

bool device_has_no_hardware(const std::string& device_path, const std::string& root) {
    const std::string device = resolve_inside(root, device_path);
    return !device.empty() && legacy_without_uart(root, base_name(device));
}

}  // namespace pc::host
