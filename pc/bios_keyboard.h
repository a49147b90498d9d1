// The BIOS keyboard buffer: 16-bit key words (scan code * 256 + character),
// at most 15 waiting as in the BIOS, filled by the host's key decoder (or
// a test) and read by the keyboard services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace pc {

class BiosKeyboard {
public:
    static constexpr std::size_t buffer_size = 15;

    // False when the buffer is full: the key is lost, as on the PC.
    bool push(std::uint16_t key_word);
    bool empty() const { return keys_.empty(); }
    // The first waiting key, or 0.
    std::uint16_t peek() const { return keys_.empty() ? 0 : keys_.front(); }
    // Removes and returns the first waiting key, or 0.
    std::uint16_t pop();
    // Removes and returns the first waiting key for which wanted() holds, or
    // 0; the other keys keep their order.
    std::uint16_t take_if(const std::function<bool(std::uint16_t)>& wanted);

    // No further keys will come (standard input ended).
    void set_input_ended(bool ended) { input_ended_ = ended; }
    bool input_ended() const { return input_ended_; }

private:
    std::deque<std::uint16_t> keys_;
    bool input_ended_ = false;
};

}  // namespace pc
