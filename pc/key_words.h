// The IBM enhanced keyboard's BIOS key words (scan code * 256 + character)
// of the keys a host keyboard adapter can name: characters by the US
// layout's scan codes, the named keys (cursor block, function keys) with
// their Shift, Ctrl and Alt words, and the numeric keypad. The terminal's
// key decoder and the Windows console's key translation share them, so one
// key gives one word on every host.
#pragma once

#include <cstdint>

namespace pc::key_words {

// Keys without a character of their own.
enum class Named {
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    pad_center,  // keypad 5 without NumLock
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    back_tab,  // Shift+Tab
};

// Scan code of a printable ASCII character on the US layout; 0 for none.
std::uint8_t scan_of(unsigned char c);
// An ASCII byte typed without Alt (control bytes as Ctrl+key); 0 for none.
std::uint16_t plain_key(unsigned char b);
// An ASCII byte typed with Alt.
std::uint16_t alt_key(unsigned char b);
// A named key; Alt wins over Ctrl, Ctrl over Shift.
std::uint16_t named(Named key, bool shift, bool ctrl, bool alt);
// A key of the numeric keypad with NumLock on, by the character it types
// ('0'..'9', '.', '+', '-', '*', '/', and '\r' for its Enter); 0 for none.
std::uint16_t keypad(unsigned char ch);
// A character from outside ASCII: its code page 437 byte with scan code 0
// (as Alt+keypad entry gave it); 0 when code page 437 lacks it.
std::uint16_t non_ascii(char32_t code_point);

}  // namespace pc::key_words
