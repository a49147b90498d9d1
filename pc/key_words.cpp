// The key tables: the US layout's scan codes and the enhanced keyboard's
// words for named keys with their modifiers.
#include "pc/key_words.h"

#include "pc/cp437.h"

namespace pc::key_words {

namespace {

// Turns characters and named keys into 16-bit key words, scan code in the high byte and character
// in the low one. Typed bytes take their scan code from one US layout lookup, with the exceptions
// settled first, while named and keypad keys come from tables of finished words. The functions
// keep no state, and where a key has no word the result is 0.
constexpr std::uint16_t word(unsigned scan, unsigned ch) { return static_cast<std::uint16_t>(scan << 8 | ch); }

// One row per value of Named, one finished word per modifier state. The rows are found by
// position, so a value added to the enum needs its row at the same place.
struct NamedKey {
    std::uint16_t plain;
    std::uint16_t shift;
    std::uint16_t ctrl;
    std::uint16_t alt;
};

// In the order of Named.
constexpr NamedKey named_keys[] = {
    {0x48E0, 0x48E0, 0x8DE0, 0x9800},  // up (the separate cursor block: E0)
    {0x50E0, 0x50E0, 0x91E0, 0xA000},  // down
    {0x4BE0, 0x4BE0, 0x73E0, 0x9B00},  // left
    {0x4DE0, 0x4DE0, 0x74E0, 0x9D00},  // right
    {0x47E0, 0x47E0, 0x77E0, 0x9700},  // home
    {0x4FE0, 0x4FE0, 0x75E0, 0x9F00},  // end
    {0x49E0, 0x49E0, 0x84E0, 0x9900},  // page up
    {0x51E0, 0x51E0, 0x76E0, 0xA100},  // page down
    {0x52E0, 0x52E0, 0x92E0, 0xA200},  // insert
    {0x53E0, 0x53E0, 0x93E0, 0xA300},  // delete
    {0x4C00, 0x4C00, 0x8F00, 0x4C00},  // keypad 5 without NumLock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift+Tab
};

// Keeps the whole word because the character alone would lead to the main block's key: '1' is
// 0x4F31 here but 0x0231 from plain_key.
struct PadKey {
    unsigned char ch;
    std::uint16_t bios;
};
// clang-format off
constexpr PadKey pad_keys[] = {
    {'0', 0x5230}, {'1', 0x4F31}, {'2', 0x5032}, {'3', 0x5133}, {'4', 0x4B34},
    {'5', 0x4C35}, {'6', 0x4D36}, {'7', 0x4737}, {'8', 0x4838}, {'9', 0x4939},
    {'.', 0x532E}, {'+', 0x4E2B}, {'-', 0x4A2D}, {'*', 0x372A}, {'/', 0xE02F}, {'\r', 0xE00D},
};
// clang-format on

}  // namespace

// Both characters of a key give the same code, since Shift shows only in the character byte: 'a'
// and 'A' are both 0x1E.
std::uint8_t scan_of(unsigned char c) {
    constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (c >= 'a' && c <= 'z') return letters[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    // The codes run on from '1', so '5' gives 0x02 + 4 = 0x06, the same as '%' below. '0' follows
    // '9' on the keyboard and so has its own case.
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + (c - '1'));
    switch (c) {
    case '0':
    case ')': return 0x0B;
    case '!': return 0x02;
    case '@': return 0x03;
    case '#': return 0x04;
    case '$': return 0x05;
    case '%': return 0x06;
    case '^': return 0x07;
    case '&': return 0x08;
    case '*': return 0x09;
    case '(': return 0x0A;
    case '-':
    case '_': return 0x0C;
    case '=':
    case '+': return 0x0D;
    case '[':
    case '{': return 0x1A;
    case ']':
    case '}': return 0x1B;
    case ';':
    case ':': return 0x27;
    case '\'':
    case '"': return 0x28;
    case '`':
    case '~': return 0x29;
    case '\\':
    case '|': return 0x2B;
    case ',':
    case '<': return 0x33;
    case '.':
    case '>': return 0x34;
    case '/':
    case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
    }
}

std::uint16_t plain_key(unsigned char b) {
    // These go first because Backspace, Tab and Enter also lie in the Ctrl+letter range: 0x08
    // would otherwise become Ctrl+H, 0x2308.
    switch (b) {
    case 0x00: return 0x0300;  // Ctrl+@ (Ctrl+2)
    case 0x08:
    case 0x7F: return 0x0E08;  // Backspace (sent as ^H or DEL)
    case 0x09: return 0x0F09;
    case 0x0D: return 0x1C0D;
    case 0x1B: return 0x011B;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: break;
    }
    // Byte 0x03 becomes 'c', whose scan code 0x2E gives 0x2E03.
    if (b >= 0x01 && b <= 0x1A) return word(scan_of(static_cast<unsigned char>('a' + b - 1)), b);  // Ctrl+letter
    if (b >= 0x20 && b <= 0x7E) return word(scan_of(b), b);
    return 0;
}

// Alt words mostly carry character 0, leaving the scan code to name the key; Space keeps its 0x20.
std::uint16_t alt_key(unsigned char b) {
    switch (b) {
    case 0x0D: return 0x1C00;
    case 0x08:
    case 0x7F: return 0x0E00;
    case 0x09: return 0xA500;
    case ' ': return 0x3920;
    default: break;
    }
    // The Ctrl is lost here: byte 0x01 gives 0x1E00, the same word as Alt+a.
    if (b >= 0x01 && b <= 0x1A) return word(scan_of(static_cast<unsigned char>('a' + b - 1)), 0);  // Ctrl+Alt+letter
    if (b > 0x20 && b <= 0x7E) {
        // Shift makes no difference either: '1' and '!' share scan code 0x02, and both end as
        // 0x7800.
        const unsigned scan = scan_of(b);
        // The digit row has its own Alt codes, 0x78 (Alt+1) to 0x83 (Alt+=).
        if (scan >= 0x02 && scan <= 0x0D) return word(scan + 0x76, 0);
        return word(scan, 0);
    }
    // Left for here are byte 0, Esc and 0x1C to 0x1F, which keep their word without Alt, and bytes
    // from 0x80 up, which give 0.
    return plain_key(b);
}

std::uint16_t named(Named key, bool shift, bool ctrl, bool alt) {
    // The index is not checked, so key must be one of the enum's values.
    const NamedKey& k = named_keys[static_cast<int>(key)];
    // The order of the tests sets the precedence: F1 with Shift and Alt gives 0x6800, not 0x5400.
    if (alt) return k.alt;
    if (ctrl) return k.ctrl;
    if (shift) return k.shift;
    return k.plain;
}

std::uint16_t keypad(unsigned char ch) {
    for (const auto& pad : pad_keys) {
        if (pad.ch == ch) return pad.bios;
    }
    return 0;
}

std::uint16_t non_ascii(char32_t code_point) {
    // ASCII is turned away because those characters have real scan codes, which plain_key
    // supplies.
    if (code_point < 0x80) return 0;
    // Searches the upper half of the code page backwards from byte to character; U+00E9 is found
    // at 0x82 and gives 0x0082.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        if (cp437_to_unicode(static_cast<unsigned char>(b)) == code_point) return static_cast<std::uint16_t>(b);
    }
    return 0;
}

}  // namespace pc::key_words
