// Windows console key events to BIOS key words (scan code * 256 +
// character), as the terminal's key decoder gives them for the same keys.
// Pure: a key event's fields in, the word out, so the table is tested
// without a console. The flag and key values are the console API's own
// (KEY_EVENT_RECORD), restated here to keep this free of windows.h.
#pragma once

#include <cstdint>

namespace pc::host {

struct ConsoleKey {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan_code = 0;
    char16_t character = 0;  // UTF-16 unit as the console gives it
    std::uint32_t control_state = 0;
    bool key_down = true;
};

// dwControlKeyState bits.
namespace console_state {
inline constexpr std::uint32_t right_alt = 0x0001;
inline constexpr std::uint32_t left_alt = 0x0002;
inline constexpr std::uint32_t right_ctrl = 0x0004;
inline constexpr std::uint32_t left_ctrl = 0x0008;
inline constexpr std::uint32_t shift = 0x0010;
inline constexpr std::uint32_t num_lock = 0x0020;
inline constexpr std::uint32_t enhanced_key = 0x0100;
}  // namespace console_state

// The key's BIOS word; 0 for none (key releases, lone modifiers, characters
// code page 437 lacks, keys the console could not name).
std::uint16_t bios_key_of(const ConsoleKey& key);

}  // namespace pc::host
