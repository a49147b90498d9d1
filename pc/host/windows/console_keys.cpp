// The console's key events as BIOS key words, through the key tables the
// terminal's decoder uses (pc/key_words).
#include "pc/host/windows/console_keys.h"

#include "pc/key_words.h"

namespace pc::host {

namespace {

using key_words::Named;

// Virtual-key codes (winuser.h).
namespace vk {
constexpr std::uint16_t back = 0x08;
constexpr std::uint16_t tab = 0x09;
constexpr std::uint16_t clear = 0x0C;
constexpr std::uint16_t enter = 0x0D;
constexpr std::uint16_t shift = 0x10;
constexpr std::uint16_t control = 0x11;
constexpr std::uint16_t menu = 0x12;
constexpr std::uint16_t capital = 0x14;
constexpr std::uint16_t escape = 0x1B;
constexpr std::uint16_t space = 0x20;
constexpr std::uint16_t prior = 0x21;
constexpr std::uint16_t next = 0x22;
constexpr std::uint16_t end = 0x23;
constexpr std::uint16_t home = 0x24;
constexpr std::uint16_t left = 0x25;
constexpr std::uint16_t up = 0x26;
constexpr std::uint16_t right = 0x27;
constexpr std::uint16_t down = 0x28;
constexpr std::uint16_t insert = 0x2D;
constexpr std::uint16_t del = 0x2E;
constexpr std::uint16_t left_win = 0x5B;
constexpr std::uint16_t right_win = 0x5C;
constexpr std::uint16_t numpad0 = 0x60;
constexpr std::uint16_t numpad9 = 0x69;
constexpr std::uint16_t multiply = 0x6A;
constexpr std::uint16_t add = 0x6B;
constexpr std::uint16_t subtract = 0x6D;
constexpr std::uint16_t decimal = 0x6E;
constexpr std::uint16_t divide = 0x6F;
constexpr std::uint16_t f1 = 0x70;
constexpr std::uint16_t f12 = 0x7B;
constexpr std::uint16_t num_lock = 0x90;
constexpr std::uint16_t scroll = 0x91;
constexpr std::uint16_t left_shift = 0xA0;
constexpr std::uint16_t right_menu = 0xA5;
constexpr std::uint16_t oem_minus = 0xBD;
}  // namespace vk

bool is_modifier(std::uint16_t key) {
    return key == vk::shift || key == vk::control || key == vk::menu || key == vk::capital || key == vk::num_lock ||
           key == vk::scroll || key == vk::left_win || key == vk::right_win ||
           (key >= vk::left_shift && key <= vk::right_menu);
}

// Keys named by their virtual key alone.
bool named_key(std::uint16_t key, Named& named) {
    switch (key) {
    case vk::up: named = Named::up; return true;
    case vk::down: named = Named::down; return true;
    case vk::left: named = Named::left; return true;
    case vk::right: named = Named::right; return true;
    case vk::home: named = Named::home; return true;
    case vk::end: named = Named::end; return true;
    case vk::prior: named = Named::page_up; return true;
    case vk::next: named = Named::page_down; return true;
    case vk::insert: named = Named::insert; return true;
    case vk::del: named = Named::del; return true;
    case vk::clear: named = Named::pad_center; return true;
    default: break;
    }
    if (key >= vk::f1 && key <= vk::f12) {
        named = static_cast<Named>(static_cast<int>(Named::f1) + (key - vk::f1));
        return true;
    }
    return false;
}

// The character the keypad key types with NumLock on; 0 for none.
unsigned char keypad_character(std::uint16_t key) {
    if (key >= vk::numpad0 && key <= vk::numpad9) return static_cast<unsigned char>('0' + (key - vk::numpad0));
    switch (key) {
    case vk::multiply: return '*';
    case vk::add: return '+';
    case vk::subtract: return '-';
    case vk::decimal: return '.';  // whatever the locale's separator, the key's own word
    case vk::divide: return '/';
    default: return 0;
    }
}

// A character typed as it is (no Alt): ASCII by the US layout, other
// characters as their code page 437 byte.
std::uint16_t character_word(char16_t ch) {
    if (ch < 0x80) return key_words::plain_key(static_cast<unsigned char>(ch));
    return key_words::non_ascii(ch);
}

}  // namespace

std::uint16_t bios_key_of(const ConsoleKey& key) {
    if (!key.key_down || is_modifier(key.virtual_key)) return 0;
    const bool alt = (key.control_state & (console_state::left_alt | console_state::right_alt)) != 0;
    const bool ctrl = (key.control_state & (console_state::left_ctrl | console_state::right_ctrl)) != 0;
    const bool shift = (key.control_state & console_state::shift) != 0;
    const char16_t ch = key.character;

    // AltGr comes as Ctrl+Alt: with a printable character it is a character
    // of the layout (@, \, { on many European keyboards).
    if (alt && ctrl && ch >= 0x20 && ch != 0x7F) return character_word(ch);

    Named named;
    if (named_key(key.virtual_key, named)) return key_words::named(named, shift, ctrl, alt);

    switch (key.virtual_key) {
    case vk::tab:
        if (shift || ctrl || alt) return key_words::named(Named::back_tab, shift, ctrl, alt);
        return key_words::plain_key('\t');
    case vk::enter:
        if (alt) return key_words::alt_key('\r');
        if (ctrl) return 0x1C0A;
        // The keypad's Enter is the enhanced one.
        if ((key.control_state & console_state::enhanced_key) != 0) return key_words::keypad('\r');
        return key_words::plain_key('\r');
    case vk::back:
        if (alt) return key_words::alt_key('\b');
        if (ctrl) return 0x0E7F;
        return key_words::plain_key('\b');
    case vk::escape: return alt ? 0x0100 : key_words::plain_key(0x1B);
    case vk::space: return key_words::plain_key(' ');
    default: break;
    }
    if (const unsigned char pad = keypad_character(key.virtual_key); pad != 0 && !alt && !ctrl) {
        return key_words::keypad(pad);
    }

    const bool letter = key.virtual_key >= 'A' && key.virtual_key <= 'Z';
    const bool digit = key.virtual_key >= '0' && key.virtual_key <= '9';
    if (alt) {
        if (ch != 0 && ch < 0x80) return key_words::alt_key(static_cast<unsigned char>(ch));
        // Alt with a character outside ASCII: the character alone.
        if (ch >= 0x80) return character_word(ch);
        // Ctrl+Alt+letter may come without a character: by the key.
        if (letter) return key_words::alt_key(static_cast<unsigned char>(key.virtual_key - 'A' + 'a'));
        if (digit) return key_words::alt_key(static_cast<unsigned char>(key.virtual_key));
        return 0;
    }
    if (ch == 0) {
        // Control characters the console may leave out: Ctrl+letter,
        // Ctrl+2 (NUL), Ctrl+6 and Ctrl+- as a terminal sends them.
        if (!ctrl) return 0;
        if (letter) return key_words::plain_key(static_cast<unsigned char>(key.virtual_key - 'A' + 1));
        if (key.virtual_key == '2') return key_words::plain_key(0x00);
        if (key.virtual_key == '6') return key_words::plain_key(0x1E);
        if (key.virtual_key == vk::oem_minus) return key_words::plain_key(0x1F);
        return 0;
    }
    return character_word(ch);
}

}  // namespace pc::host
