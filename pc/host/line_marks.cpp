// The parser of the kernel's line-error marks.
#include "pc/host/line_marks.h"

namespace pc::host {

namespace {
constexpr std::uint8_t mark = 0xFF;
constexpr std::uint8_t error_follows = 0x00;
}  // namespace

void LineMarkParser::feed(std::span<const std::uint8_t> bytes, std::vector<MarkedChar>& out) {
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
        case State::data:
            if (byte == mark) {
                state_ = State::after_mark;
            } else {
                out.push_back({byte, std::nullopt});
            }
            break;
        case State::after_mark:
            if (byte == error_follows) {
                state_ = State::after_mark_zero;
                break;
            }
            // 0xFF 0xFF is the data byte 0xFF; anything else after a mark
            // does not come from the driver and is taken as it stands.
            out.push_back({mark, std::nullopt});
            if (byte != mark) out.push_back({byte, std::nullopt});
            state_ = State::data;
            break;
        case State::after_mark_zero:
            // termios cannot tell a framing error from a parity error: both
            // count as parity errors. A break is the character 0x00.
            out.push_back({byte, byte == 0x00 ? LineError::break_condition : LineError::parity});
            state_ = State::data;
            break;
        }
    }
}

}  // namespace pc::host
