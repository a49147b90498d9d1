// The key table: terminal byte sequences of xterm, tmux and the Linux
// console, and the IBM enhanced keyboard BIOS words they stand for.
#include "pc/host/key_decoder.h"

#include <cstdlib>

#include "pc/bios_keys.h"
#include "pc/cp437.h"

namespace pc::host {

namespace {

// Scan codes of the US layout for the printable ASCII characters.
constexpr std::uint8_t scan_of(unsigned char c) {
    constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (c >= 'a' && c <= 'z') return letters[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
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

constexpr std::uint16_t word(unsigned scan, unsigned ch) { return static_cast<std::uint16_t>(scan << 8 | ch); }

// A byte typed without Alt.
std::uint16_t plain_key(unsigned char b) {
    switch (b) {
    case 0x00: return 0x0300;  // Ctrl+@ (Ctrl+2)
    case 0x08:
    case 0x7F: return 0x0E08;  // Backspace (sent as ^H or DEL)
    case 0x09: return 0x0F09;
    case 0x0D: return 0x1C0D;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A) return word(scan_of(static_cast<unsigned char>('a' + b - 1)), b);  // Ctrl+letter
    if (b >= 0x20 && b <= 0x7E) return word(scan_of(b), b);
    return 0;
}

// A byte after Esc: the key with Alt.
std::uint16_t alt_key(unsigned char b) {
    switch (b) {
    case 0x0D: return 0x1C00;
    case 0x08:
    case 0x7F: return 0x0E00;
    case 0x09: return 0xA500;
    case ' ': return 0x3920;
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A) return word(scan_of(static_cast<unsigned char>('a' + b - 1)), 0);  // Ctrl+Alt+letter
    if (b > 0x20 && b <= 0x7E) {
        const unsigned scan = scan_of(b);
        // The digit row has its own Alt codes, 0x78 (Alt+1) to 0x83 (Alt+=).
        if (scan >= 0x02 && scan <= 0x0D) return word(scan + 0x76, 0);
        return word(scan, 0);
    }
    return plain_key(b);
}

// Keys reached through escape sequences, with their BIOS words plain, with
// Shift, with Ctrl and with Alt (Alt wins over Ctrl, Ctrl over Shift).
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
    pad_center,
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
    back_tab
};

struct NamedKey {
    std::uint16_t plain;
    std::uint16_t shift;
    std::uint16_t ctrl;
    std::uint16_t alt;
};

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

std::uint16_t named(Named key, bool shift, bool ctrl, bool alt) {
    const NamedKey& k = named_keys[static_cast<int>(key)];
    if (alt) return k.alt;
    if (ctrl) return k.ctrl;
    if (shift) return k.shift;
    return k.plain;
}

struct Final {
    char byte;
    Named key;
};

// Esc [ letter (xterm normal cursor mode; modified F1..F4 as Esc [ 1 ; m P).
// clang-format off
constexpr Final csi_letters[] = {
    {'A', Named::up}, {'B', Named::down}, {'C', Named::right}, {'D', Named::left},
    {'H', Named::home}, {'F', Named::end}, {'E', Named::pad_center},
    {'P', Named::f1}, {'Q', Named::f2}, {'R', Named::f3}, {'S', Named::f4}, {'Z', Named::back_tab},
};
// clang-format on

// Esc O letter (application cursor mode, xterm and tmux F1..F4).
// clang-format off
constexpr Final ss3_letters[] = {
    {'A', Named::up}, {'B', Named::down}, {'C', Named::right}, {'D', Named::left},
    {'H', Named::home}, {'F', Named::end}, {'E', Named::pad_center},
    {'P', Named::f1}, {'Q', Named::f2}, {'R', Named::f3}, {'S', Named::f4},
};
// clang-format on

struct Tilde {
    int number;
    Named key;
};

// Esc [ n ~ : vt220 style (xterm, tmux, the Linux console; 11..14 rxvt).
// clang-format off
constexpr Tilde tilde_keys[] = {
    {1, Named::home}, {2, Named::insert}, {3, Named::del}, {4, Named::end}, {5, Named::page_up},
    {6, Named::page_down}, {7, Named::home}, {8, Named::end},
    {11, Named::f1}, {12, Named::f2}, {13, Named::f3}, {14, Named::f4}, {15, Named::f5},
    {17, Named::f6}, {18, Named::f7}, {19, Named::f8}, {20, Named::f9}, {21, Named::f10},
    {23, Named::f11}, {24, Named::f12},
};
// clang-format on

// Esc O x : the numeric keypad in application mode, as with NumLock on.
struct PadKey {
    char byte;
    std::uint16_t bios;
};
// clang-format off
constexpr PadKey pad_keys[] = {
    {'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032}, {'s', 0x5133}, {'t', 0x4B34},
    {'u', 0x4C35}, {'v', 0x4D36}, {'w', 0x4737}, {'x', 0x4838}, {'y', 0x4939},
    {'n', 0x532E}, {'k', 0x4E2B}, {'m', 0x4A2D}, {'j', 0x372A}, {'o', 0xE02F}, {'M', 0xE00D},
};
// clang-format on

std::uint16_t from_cp437(char32_t code) {
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        if (cp437_to_unicode(static_cast<unsigned char>(b)) == code) return static_cast<std::uint16_t>(b);
    }
    return 0;
}

}  // namespace

const char* KeyDecoder::state_name(State state) {
    switch (state) {
    case State::ground: return "ground";
    case State::escape: return "escape";
    case State::csi: return "csi";
    case State::linux_fkey: return "linux_fkey";
    case State::ss3: return "ss3";
    case State::utf8: return "utf8";
    }
    return "?";
}

void KeyDecoder::reset() {
    state_ = State::ground;
    meta_ = false;
    param_length_ = 0;
    utf8_remaining_ = 0;
}

KeyDecoder::Keys KeyDecoder::feed(unsigned char byte) {
    Keys keys;
    switch (state_) {
    case State::ground:
        if (byte == 0x1B) {
            state_ = State::escape;
            meta_ = false;
        } else if (byte >= 0xC2 && byte <= 0xF4) {
            state_ = State::utf8;
            utf8_remaining_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
            utf8_code_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
        } else if (byte < 0x80) {
            keys.add(plain_key(byte));
        }
        // Other bytes above 0x7F are no valid start of a character: dropped.
        return keys;

    case State::escape:
        if (byte == 0x1B) {
            // Esc Esc: the first may be Alt for a sequence that follows.
            if (meta_) keys.add(bios_key::escape);
            meta_ = true;
        } else if (byte == '[') {
            state_ = State::csi;
            param_length_ = 0;
        } else if (byte == 'O') {
            state_ = State::ss3;
            param_length_ = 0;
        } else {
            if (meta_) keys.add(bios_key::escape);
            reset();
            if (byte < 0x80) {
                keys.add(alt_key(byte));
            } else {
                // Alt with a character outside ASCII: the character alone.
                for (auto k : feed(byte)) keys.add(k);
            }
        }
        return keys;

    case State::csi:
    case State::ss3:
        if (state_ == State::csi && byte == '[' && param_length_ == 0) {
            state_ = State::linux_fkey;
        } else if (byte >= 0x30 && byte <= 0x3F) {
            if (param_length_ < params_.size()) params_[param_length_] = static_cast<char>(byte);
            ++param_length_;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            keys = finish_sequence(byte);
            reset();
        } else if (byte == 0x1B) {
            // A broken sequence: drop it, this Esc starts the next key.
            reset();
            state_ = State::escape;
        } else if (byte < 0x20 || byte > 0x7E) {
            reset();
        }
        return keys;

    case State::linux_fkey:
        if (byte >= 'A' && byte <= 'E') {
            keys.add(named(static_cast<Named>(static_cast<int>(Named::f1) + (byte - 'A')), false, false, meta_));
        }
        reset();
        return keys;

    case State::utf8:
        if ((byte & 0xC0) != 0x80) {
            // Cut short: drop the partial character, take the byte anew.
            reset();
            return feed(byte);
        }
        utf8_code_ = utf8_code_ << 6 | (byte & 0x3F);
        if (--utf8_remaining_ == 0) {
            const std::uint16_t ch = from_cp437(utf8_code_);
            // Characters from outside the US layout come with scan code 0,
            // as Alt+keypad entry gave them.
            if (ch != 0) keys.add(ch);
            reset();
        }
        return keys;
    }
    return keys;
}

KeyDecoder::Keys KeyDecoder::finish_sequence(unsigned char final_byte) {
    Keys keys;
    // Parameters "n;m": n selects the key, m - 1 holds Shift 1, Alt 2, Ctrl 4.
    int number = 0;
    int modifier = 1;
    if (param_length_ <= params_.size()) {
        char text[17] = {};
        for (std::size_t i = 0; i < param_length_; ++i) text[i] = params_[i];
        char* rest = nullptr;
        number = static_cast<int>(std::strtol(text, &rest, 10));
        if (*rest == ';') modifier = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
        if (modifier < 1) modifier = 1;
    } else {
        return keys;  // longer than any key sends
    }
    const int bits = modifier - 1;
    const bool shift = (bits & 1) != 0;
    const bool alt = (bits & 2) != 0 || meta_;
    const bool ctrl = (bits & 4) != 0;

    if (state_ == State::ss3) {
        for (const auto& pad : pad_keys) {
            if (pad.byte == final_byte) {
                keys.add(pad.bios);
                return keys;
            }
        }
        for (const auto& f : ss3_letters) {
            if (f.byte == final_byte) keys.add(named(f.key, shift, ctrl, alt));
        }
        return keys;
    }
    if (final_byte == '~') {
        for (const auto& t : tilde_keys) {
            if (t.number == number) keys.add(named(t.key, shift, ctrl, alt));
        }
        return keys;
    }
    for (const auto& f : csi_letters) {
        if (f.byte == final_byte) keys.add(named(f.key, shift, ctrl, alt));
    }
    return keys;
}

std::vector<std::uint16_t> KeyDecoder::feed_chunk(std::span<const unsigned char> bytes) {
    std::vector<std::uint16_t> words;
    for (const unsigned char byte : bytes) {
        const Keys keys = feed(byte);
        words.insert(words.end(), keys.begin(), keys.end());
    }
    return words;
}

KeyDecoder::Keys KeyDecoder::timeout() {
    Keys keys;
    switch (state_) {
    case State::escape:
        if (meta_) keys.add(bios_key::escape);
        keys.add(bios_key::escape);
        break;
    case State::csi:
        if (param_length_ == 0) {
            if (meta_) keys.add(bios_key::escape);
            keys.add(alt_key('['));
        }
        break;
    case State::ss3:
        if (param_length_ == 0) {
            if (meta_) keys.add(bios_key::escape);
            keys.add(alt_key('O'));
        }
        break;
    case State::linux_fkey:
    case State::utf8:
    case State::ground: break;
    }
    reset();
    return keys;
}

}  // namespace pc::host
