// The I/O port bus of the virtual PC: inportb/outportb reach the device
// model mapped at a port. Every access can be recorded, so a test sees the
// exact sequence of register reads and writes the program made.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pc {

class IoDevice {
public:
    virtual std::uint8_t read_port(std::uint16_t port) = 0;
    virtual void write_port(std::uint16_t port, std::uint8_t value) = 0;

protected:
    ~IoDevice() = default;
};

struct PortAccess {
    enum class Kind : std::uint8_t { in, out, out16 };
    Kind kind;
    std::uint16_t port;
    std::uint16_t value;
    bool operator==(const PortAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PortAccess& access);

// Shorthands for expected sequences in tests and traces.
constexpr PortAccess port_in(std::uint16_t port, std::uint8_t value) { return {PortAccess::Kind::in, port, value}; }
constexpr PortAccess port_out(std::uint16_t port, std::uint8_t value) { return {PortAccess::Kind::out, port, value}; }
constexpr PortAccess port_out16(std::uint16_t port, std::uint16_t value) {
    return {PortAccess::Kind::out16, port, value};
}

class IoBus;

// A device's claim on a range of ports, released when it goes.
class PortMapping {
public:
    PortMapping() = default;
    PortMapping(IoBus& bus, std::uint16_t first, std::uint16_t count, IoDevice& device);
    ~PortMapping();
    PortMapping(PortMapping&& other) noexcept;
    PortMapping& operator=(PortMapping&& other) noexcept;
    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

private:
    void release();
    IoBus* bus_ = nullptr;
    std::uint16_t first_ = 0;
    std::uint16_t count_ = 0;
};

class IoBus {
public:
    using Reporter = std::function<void(std::string_view)>;
    explicit IoBus(Reporter reporter) : reporter_(std::move(reporter)) {}

    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);
    // A 16-bit OUT: low byte to port, high byte to port + 1.
    void write16(std::uint16_t port, std::uint16_t value);

    // Recording of accesses, for tests.
    void set_recording(bool on) { recording_ = on; }
    const std::vector<PortAccess>& recorded() const { return recorded_; }
    void clear_recorded() { recorded_.clear(); }

private:
    friend class PortMapping;
    void map(std::uint16_t first, std::uint16_t count, IoDevice* device);
    void unmap(std::uint16_t first, std::uint16_t count);
    IoDevice* device_at(std::uint16_t port);

    Reporter reporter_;
    std::unordered_map<std::uint16_t, IoDevice*> devices_;
    std::set<std::uint16_t> reported_blocks_;
    bool recording_ = false;
    std::vector<PortAccess> recorded_;
};

}  // namespace pc
