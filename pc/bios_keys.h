// BIOS key words (scan code * 256 + character, as INT 16h 0x10 returns
// them) of the keys the program acts on and the tests press. Keys of the
// separate cursor block carry 0xE0 as their character; function and Alt
// keys carry 0.
#pragma once

#include <cstdint>

namespace pc::bios_key {

inline constexpr std::uint16_t escape = 0x011B;
inline constexpr std::uint16_t enter = 0x1C0D;
inline constexpr std::uint16_t tab = 0x0F09;
inline constexpr std::uint16_t space = 0x3920;

// Letters without modifiers.
inline constexpr std::uint16_t letter_a = 0x1E61;
inline constexpr std::uint16_t letter_b = 0x3062;
inline constexpr std::uint16_t letter_r = 0x1372;
inline constexpr std::uint16_t letter_x = 0x2D78;
inline constexpr std::uint16_t letter_y = 0x1579;

inline constexpr std::uint16_t f1 = 0x3B00;
inline constexpr std::uint16_t f2 = 0x3C00;
inline constexpr std::uint16_t f4 = 0x3E00;
inline constexpr std::uint16_t f5 = 0x3F00;
inline constexpr std::uint16_t f8 = 0x4200;
inline constexpr std::uint16_t f10 = 0x4400;

inline constexpr std::uint16_t alt_a = 0x1E00;
inline constexpr std::uint16_t alt_d = 0x2000;
inline constexpr std::uint16_t alt_h = 0x2300;
inline constexpr std::uint16_t alt_i = 0x1700;
inline constexpr std::uint16_t alt_l = 0x2600;
inline constexpr std::uint16_t alt_p = 0x1900;
inline constexpr std::uint16_t alt_q = 0x1000;
inline constexpr std::uint16_t alt_r = 0x1300;
inline constexpr std::uint16_t alt_s = 0x1F00;
inline constexpr std::uint16_t alt_t = 0x1400;
inline constexpr std::uint16_t alt_x = 0x2D00;
inline constexpr std::uint16_t alt_z = 0x2C00;
inline constexpr std::uint16_t alt_f4 = 0x6B00;
inline constexpr std::uint16_t alt_f6 = 0x6D00;
inline constexpr std::uint16_t alt_f8 = 0x6F00;

// The separate cursor block.
inline constexpr std::uint16_t up = 0x48E0;
inline constexpr std::uint16_t down = 0x50E0;
inline constexpr std::uint16_t page_up = 0x49E0;
inline constexpr std::uint16_t page_down = 0x51E0;

}  // namespace pc::bios_key
