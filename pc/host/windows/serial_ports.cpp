// The COM ports of Windows as the registry's device map and SetupAPI
// describe them, for --ports and for the hint when a port is missing.
#include "pc/host/serial_ports.h"

// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>

#include "pc/host/text_table.h"
#include "pc/host/windows/serial_link.h"

namespace pc::host {

namespace {

// Longest value name and value the registry allows, in characters.
constexpr DWORD max_value_name = 16384;
constexpr DWORD max_value_data = 1024;

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A registry string as stored: possibly without its terminating null, or
// with several.
std::wstring registry_string(const std::vector<wchar_t>& data, DWORD bytes) {
    std::wstring text(data.data(), std::min<std::size_t>(bytes / sizeof(wchar_t), data.size()));
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return text;
}

// The number of "COMn", or -1 for other names (they sort last, by name).
long com_number(const std::string& name) {
    if (name.size() < 4 || name.size() > 12 || name.compare(0, 3, "COM") != 0) return -1;
    for (std::size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    return std::stol(name.substr(3));
}

bool port_less(const SerialPortInfo& a, const SerialPortInfo& b) {
    const long na = com_number(a.device);
    const long nb = com_number(b.device);
    if ((na < 0) != (nb < 0)) return na >= 0;
    if (na != nb) return na < nb;
    return a.device < b.device;
}

// COMn for each device in the map ("\Device\Serial0" = "COM1").
std::vector<SerialPortInfo> ports_in_device_map() {
    std::vector<SerialPortInfo> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    std::vector<wchar_t> name(max_value_name);
    std::vector<wchar_t> data(max_value_data);
    for (DWORD index = 0;; ++index) {
        DWORD name_length = max_value_name;
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(key, index, name.data(), &name_length, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        SerialPortInfo port;
        port.device = to_utf8(registry_string(data, bytes));
        port.kernel_device = to_utf8(std::wstring_view(name.data(), name_length));
        if (!port.device.empty()) ports.push_back(std::move(port));
    }
    ::RegCloseKey(key);
    return ports;
}

// Device Manager's names of the ports present, by port name ("COM3" ->
// "USB Serial Port (COM3)").
std::map<std::string, std::string> friendly_names() {
    std::map<std::string, std::string> names;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return names;
    std::vector<wchar_t> data(max_value_data);
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiEnumDeviceInfo(devices, index, &device)) break;
        const HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG status =
            ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
        ::RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::string port = to_utf8(registry_string(data, bytes));
        bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                                 reinterpret_cast<BYTE*>(data.data()), bytes, &bytes))
            continue;
        names[port] = to_utf8(registry_string(data, bytes));
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return names;
}

// Opening the port for a moment tells whether another program has it: a
// COM port has one user at a time, the next one is denied access.
void look_whether_free(SerialPortInfo& port) {
    const std::wstring path = L"\\\\.\\" + std::wstring(port.device.begin(), port.device.end());
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        port.in_use = true;
    } else {
        port.problem = windows_error_text(error);
    }
}

// The friendly name without the " (COM3)" it usually ends in.
std::string short_name(const SerialPortInfo& port) {
    std::string name = port.friendly_name;
    const std::string suffix = " (" + port.device + ")";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return printable(name);
}

// The machine's own ports are \Device\SerialN; an adapter's driver names
// its devices otherwise (\Device\VCP0, \Device\USBSER000, ...).
bool is_adapter(const SerialPortInfo& port) { return port.kernel_device.rfind("\\Device\\Serial", 0) != 0; }

}  // namespace

std::string windows_error_text(unsigned long error) {
    std::array<char, 512> buffer{};
    DWORD n = 0;
    // English where the system has it, as every other message here.
    for (const DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
        n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, language,
                             buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
        if (n > 0) break;
    }
    std::string text(buffer.data(), std::min<std::size_t>(n, buffer.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "Windows error";
    return printable(text) + " (error " + std::to_string(error) + ")";
}

std::vector<SerialPortInfo> scan_serial_ports() {
    std::vector<SerialPortInfo> ports = ports_in_device_map();
    const auto names = friendly_names();
    for (auto& port : ports) {
        if (const auto it = names.find(port.device); it != names.end()) port.friendly_name = it->second;
        look_whether_free(port);
    }
    std::sort(ports.begin(), ports.end(), port_less);
    return ports;
}

std::string ports_table(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty()) return "no serial ports found\n";
    // Control characters from a driver's text must not reach the console
    // (printable).
    std::vector<TableRow> rows = {{"PORT", "DEVICE", "NAME", "STATE"}};
    for (const auto& p : ports) {
        const std::string state = p.in_use ? "in use by another program" : p.problem.empty() ? "free" : p.problem;
        rows.push_back({printable(p.device), or_dash(printable(p.kernel_device)), or_dash(short_name(p)), state});
    }
    return table_text(rows);
}

std::string no_hardware_hint(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty()) return "no serial adapter found";
    std::vector<const SerialPortInfo*> found;
    for (const auto& p : ports) found.push_back(&p);
    // Free before taken, adapters before the machine's own ports; the order
    // of the list otherwise.
    std::stable_sort(found.begin(), found.end(), [](const SerialPortInfo* a, const SerialPortInfo* b) {
        const auto rank = [](const SerialPortInfo* p) {
            return (p->in_use || !p->problem.empty() ? 2 : 0) + (is_adapter(*p) ? 0 : 1);
        };
        return rank(a) < rank(b);
    });
    std::string names;
    for (const auto* p : found) {
        if (!names.empty()) names += ", ";
        const std::string name = short_name(*p);
        names += printable(p->device) + (name.empty() ? "" : " (" + name + ")");
    }
    return "found " + names + ": start with -p " + printable(found.front()->device);
}

}  // namespace pc::host
