// Port routing for the virtual PC's devices.
#include "pc/io_bus.h"

#include <cstdio>
#include <ostream>

namespace pc {

// Routes each port access to the device mapped at that port, by way of a table from port number to
// device pointer. A PortMapping enters its range when built and removes it when released, so both
// the bus and the device must outlive it. Reads and writes find their device through one lookup,
// which also reports unmapped ports, and leave an entry in the record while recording is on.
std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
    char text[48];
    const char* kind = access.kind == PortAccess::Kind::in    ? "in"
                       : access.kind == PortAccess::Kind::out ? "out"
                                                              : "out16";
    std::snprintf(text, sizeof text, "%s(0x%03X, 0x%02X)", kind, access.port, access.value);
    return out << text;
}

PortMapping::PortMapping(IoBus& bus, std::uint16_t first, std::uint16_t count, IoDevice& device)
    : bus_(&bus), first_(first), count_(count) {
    bus.map(first, count, &device);
}

PortMapping::~PortMapping() { release(); }

PortMapping::PortMapping(PortMapping&& other) noexcept : bus_(other.bus_), first_(other.first_), count_(other.count_) {
    // With a null bus the moved-from mapping releases nothing, so the range is unmapped once.
    other.bus_ = nullptr;
}

PortMapping& PortMapping::operator=(PortMapping&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten: afterwards the old range is forgotten and
        // would stay mapped.
        release();
        bus_ = other.bus_;
        first_ = other.first_;
        count_ = other.count_;
        other.bus_ = nullptr;
    }
    return *this;
}

void PortMapping::release() {
    if (bus_ != nullptr) bus_->unmap(first_, count_);
    bus_ = nullptr;
}

void IoBus::map(std::uint16_t first, std::uint16_t count, IoDevice* device) {
    // The counter is 32 bits wide so that a range may end at port 0xFFFF: first 0xFFF8 with count
    // 8 stops at 0x10000, which a 16-bit counter never reaches.
    for (std::uint32_t p = first; p < std::uint32_t{first} + count; ++p)
        devices_[static_cast<std::uint16_t>(p)] = device;
}

void IoBus::unmap(std::uint16_t first, std::uint16_t count) {
    for (std::uint32_t p = first; p < std::uint32_t{first} + count; ++p) devices_.erase(static_cast<std::uint16_t>(p));
}

IoDevice* IoBus::device_at(std::uint16_t port) {
    const auto it = devices_.find(port);
    if (it != devices_.end()) return it->second;
    // One line per block of eight ports: a UART that is not there is one
    // message, not eight.
    const std::uint16_t block = port & 0xFFF8;
    // Port 0x2FB falls in block 0x2F8, reported as 0x02F8-0x02FF. The block is marked even when no
    // reporter is set.
    if (reported_blocks_.insert(block).second && reporter_) {
        char line[96];
        std::snprintf(line, sizeof line, "kxmodul: no device at I/O ports 0x%04X-0x%04X (reads give 0xFF)", block,
                      block + 7);
        reporter_(line);
    }
    return nullptr;
}

std::uint8_t IoBus::read(std::uint16_t port) {
    IoDevice* device = device_at(port);
    const std::uint8_t value = device != nullptr ? device->read_port(port) : 0xFF;
    if (recording_) recorded_.push_back(port_in(port, value));
    return value;
}

void IoBus::write(std::uint16_t port, std::uint8_t value) {
    // Recorded before the device acts, so accesses it makes in turn follow this one.
    if (recording_) recorded_.push_back(port_out(port, value));
    if (IoDevice* device = device_at(port)) device->write_port(port, value);
}

void IoBus::write16(std::uint16_t port, std::uint16_t value) {
    if (recording_) recorded_.push_back(port_out16(port, value));
    // Each half has its own lookup, so the two bytes may reach different devices; port 0xFFFF
    // wraps to 0.
    const auto high_port = static_cast<std::uint16_t>(port + 1);
    if (IoDevice* device = device_at(port)) device->write_port(port, static_cast<std::uint8_t>(value & 0xFF));
    if (IoDevice* device = device_at(high_port)) device->write_port(high_port, static_cast<std::uint8_t>(value >> 8));
}

}  // namespace pc
