// What stands behind a UART: the line to the instrument. The UART model
// hands it outgoing bytes, the line settings and the modem lines; the link
// hands received bytes, line errors, its readiness for more output and the
// loss of the device back through the receiver. The host adapters
// implement it for real devices, the tests with a scripted link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>

namespace pc {

enum class Parity : std::uint8_t { none, odd, even, mark, space };

struct LineSettings {
    unsigned baud = 0;
    unsigned data_bits = 8;  // 5..8
    unsigned stop_bits = 1;  // 1 or 2 (1.5 with 5 data bits counts as 2)
    Parity parity = Parity::none;
    bool operator==(const LineSettings&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LineSettings& settings);

// A character that arrived damaged. A parity error and a framing error
// look the same to the host (the kernel marks both alike), so both are a
// parity error here; a break arrives as the character 0x00.
enum class LineError : std::uint8_t { parity, break_condition };

class SerialReceiver {
public:
    // Characters received intact, in order.
    virtual void receive(std::span<const std::uint8_t> bytes) = 0;
    // One character received with an error, in order with the others.
    virtual void receive_error(LineError error, std::uint8_t byte) = 0;
    // How many more characters the receiver takes soon; a host link reads
    // no more than this from its device, so a burst waits in the kernel.
    virtual std::size_t receive_room() const = 0;
    // The link takes output again after it reported output_full().
    virtual void output_ready() = 0;
    // The device went away: nothing more will arrive.
    virtual void link_lost() = 0;

protected:
    ~SerialReceiver() = default;
};

class SerialLink {
public:
    virtual ~SerialLink() = default;
    void connect(SerialReceiver* receiver) { receiver_ = receiver; }

    // Never fails: a byte the device cannot take at once waits in the link.
    virtual void write_byte(std::uint8_t byte) = 0;
    // True while so much output waits that the UART should hold its
    // transmitter busy (as behind flow control) until output_ready().
    virtual bool output_full() const { return false; }
    virtual void set_line(const LineSettings& settings) = 0;
    virtual void set_modem_lines(bool dtr, bool rts) = 0;

protected:
    SerialReceiver* receiver_ = nullptr;
};

// Opens the link behind COMn (1..4) when the program first programs that
// UART; null leaves the line dead.
using SerialOpener = std::function<std::unique_ptr<SerialLink>(int com_number)>;

}  // namespace pc
