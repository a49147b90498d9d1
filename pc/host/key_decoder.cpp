// The key table: terminal byte sequences of xterm, tmux and the Linux
// console, and the named keys they stand for (whose BIOS words are in
// pc/key_words).
#include "pc/host/key_decoder.h"

#include <cstdlib>

#include "pc/bios_keys.h"
#include "pc/key_words.h"

namespace pc::host {

namespace {

using key_words::alt_key;
using key_words::named;
using key_words::Named;
using key_words::plain_key;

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
            const std::uint16_t ch = key_words::non_ascii(utf8_code_);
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
        // Esc O x : the numeric keypad in application mode, as with NumLock
        // on; x is the character the key types, moved up by 0x40.
        if (const std::uint16_t pad = key_words::keypad(static_cast<unsigned char>(final_byte - 0x40)); pad != 0) {
            keys.add(pad);
            return keys;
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
