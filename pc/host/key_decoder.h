// Terminal input to BIOS key words (scan code * 256 + character), one byte
// at a time, for xterm, tmux and the Linux console. The decoder is pure:
// feed() takes a byte and returns the keys it completed; the caller reads
// the device and, while pending() is true, calls timeout() once the Esc gap
// (esc_gap_us after the pending bytes arrived) has passed. A lone Esc and
// Alt+letter (Esc, then the letter) are told apart by that gap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc::host {

class KeyDecoder {
public:
    static constexpr long esc_gap_us = 25'000;

    // The parser's states; state_name() gives their names for messages.
    enum class State {
        ground,      // between keys
        escape,      // after Esc
        csi,         // after Esc [ : parameters, then the final byte
        linux_fkey,  // after Esc [ [ (Linux console F1..F5)
        ss3,         // after Esc O : keypad and application cursor keys
        utf8,        // inside a multi-byte character
    };
    static const char* state_name(State state);

    // At most three keys complete at once (Esc Esc, then Alt+letter).
    struct Keys {
        std::array<std::uint16_t, 3> words{};
        std::size_t count = 0;
        void add(std::uint16_t word) {
            if (count < words.size()) words[count++] = word;
        }
        const std::uint16_t* begin() const { return words.data(); }
        const std::uint16_t* end() const { return words.data() + count; }
    };

    Keys feed(unsigned char byte);
    // The keys that bytes read together complete, in order. A sequence cut
    // by the end of the read stays pending: where a read ends says nothing
    // about where a key ends, only the Esc gap does.
    std::vector<std::uint16_t> feed_chunk(std::span<const unsigned char> bytes);
    // The Esc gap has passed: what is pending counts as typed alone.
    Keys timeout();
    bool pending() const { return state_ != State::ground; }
    State state() const { return state_; }

private:
    Keys finish_sequence(unsigned char final_byte);
    void reset();

    State state_ = State::ground;
    bool meta_ = false;  // an Esc came before this key: Alt
    std::array<char, 16> params_{};
    std::size_t param_length_ = 0;
    char32_t utf8_code_ = 0;
    int utf8_remaining_ = 0;
};

}  // namespace pc::host
