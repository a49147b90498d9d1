// Reading the kernel's marks of damaged characters. With PARMRK (and
// INPCK, without IGNPAR, IGNBRK and BRKINT) the terminal driver passes line
// errors in the byte stream:
//   0xFF 0xFF     the data byte 0xFF
//   0xFF 0x00 X   X arrived with a parity or framing error
//   0xFF 0x00 0x00 a break (or a parity error on 0x00; the two read alike)
// The parser is pure and keeps its state across reads, so a mark split
// over two reads is still understood.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pc/serial_link.h"

namespace pc::host {

struct MarkedChar {
    std::uint8_t byte;
    std::optional<LineError> error;
    bool operator==(const MarkedChar&) const = default;
};

class LineMarkParser {
public:
    // Appends the characters the bytes complete to out.
    void feed(std::span<const std::uint8_t> bytes, std::vector<MarkedChar>& out);

private:
    enum class State : std::uint8_t { data, after_mark, after_mark_zero };
    State state_ = State::data;
};

}  // namespace pc::host
