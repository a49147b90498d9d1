// What stands behind a UART: the line to the instrument. The UART model
// hands it outgoing bytes, the line settings and the modem lines; the link
// hands received bytes (and the loss of the device) back through the
// receiver. Host devices implement it in pc/host/, tests with ScriptedLink.
#pragma once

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

class SerialReceiver {
public:
    virtual void receive(std::span<const std::uint8_t> bytes) = 0;
    // The device went away: nothing more will arrive.
    virtual void link_lost() = 0;

protected:
    ~SerialReceiver() = default;
};

class SerialLink {
public:
    virtual ~SerialLink() = default;
    void connect(SerialReceiver* receiver) { receiver_ = receiver; }

    virtual void write_byte(std::uint8_t byte) = 0;
    virtual void set_line(const LineSettings& settings) = 0;
    virtual void set_modem_lines(bool dtr, bool rts) = 0;

protected:
    SerialReceiver* receiver_ = nullptr;
};

// Opens the link behind COMn (1..4) when the program first programs that
// UART; null leaves the line dead.
using SerialOpener = std::function<std::unique_ptr<SerialLink>(int com_number)>;

}  // namespace pc
