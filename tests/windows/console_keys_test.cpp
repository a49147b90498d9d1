// The Windows console's key events as BIOS key words: each key of the table
// as the console reports it (also as Wine's console in a terminal reports
// it) gives the word the terminal's key decoder gives for the bytes a
// terminal sends for the same key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios_keys.h"
#include "pc/host/key_decoder.h"
#include "pc/host/windows/console_keys.h"

namespace {

using pc::host::ConsoleKey;
namespace state = pc::host::console_state;

constexpr std::uint32_t alt = state::left_alt;
constexpr std::uint32_t ctrl = state::left_ctrl;
constexpr std::uint32_t shift = state::shift;
// Windows reports AltGr as right Alt together with left Ctrl. The Ctrl bit must therefore not turn
// AltGr+Q into a control key: its row expects 0x0340, the character @.
constexpr std::uint32_t alt_gr = state::right_alt | state::left_ctrl;
// Tells the separate cursor keys and the keypad's Enter and slash from keys with the same scan
// code. Keypad Enter with it gives 0xE00D, while Up gives the same word with or without it.
constexpr std::uint32_t enhanced = state::enhanced_key;
constexpr std::uint32_t num_lock = state::num_lock;

// One key seen from three sides: the console's event, the terminal's bytes and the word that both
// must lead to.
struct Case {
    const char* name;
    ConsoleKey key;
    // A std::string, because Ctrl+2 sends a single zero byte: written as a literal it would end
    // the string at once, so that row uses std::string(1, '\0'). Alt+a is split into "\x1b" "a",
    // as the hex escape would otherwise take in the a.
    std::string terminal;  // what a terminal sends for the key
    // The high byte is the scan code and the low byte the character: 1 gives 0x0231, and Shift+1
    // keeps scan code 02 but has 0x21 for the exclamation mark. Alt+1 has no character (0x7800).
    // An a umlaut has no scan code, just its code page 437 character (0x0084).
    std::uint16_t word;    // 0: no key
};

// Makes a new decoder for each call, so an unfinished sequence of one case can't run into the
// next.
std::vector<std::uint16_t> decoded(const std::string& bytes) {
    pc::host::KeyDecoder decoder;
    // The size is passed along with the pointer, so the zero byte of Ctrl+2 counts as input and
    // doesn't end it.
    std::vector<std::uint16_t> words =
        decoder.feed_chunk({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    // A lone Esc byte may also be the start of a sequence such as that for Up, so the decoder can
    // hold it back. Calling timeout() stands for the pause after which no more bytes are expected
    // and fetches what was held.
    if (decoder.pending()) {
        for (const auto word : decoder.timeout()) words.push_back(word);
    }
    return words;
}

// {virtual key, scan code, character, control state}.
const Case cases[] = {
    {"a", {0x41, 0x1E, u'a', 0}, "a", pc::bios_key::letter_a},
    {"Shift+A", {0x41, 0x1E, u'A', shift}, "A", 0x1E41},
    {"x with CapsLock", {0x58, 0x2D, u'X', 0x80}, "X", 0x2D58},
    {"1", {0x31, 0x02, u'1', 0}, "1", 0x0231},
    {"Shift+1", {0x31, 0x02, u'!', shift}, "!", 0x0221},
    {"comma", {0xBC, 0x33, u',', 0}, ",", 0x332C},
    {"question mark", {0xBF, 0x35, u'?', shift}, "?", 0x353F},
    {"space", {0x20, 0x39, u' ', 0}, " ", pc::bios_key::space},
    {"Enter", {0x0D, 0x1C, u'\r', 0}, "\r", pc::bios_key::enter},
    {"Esc", {0x1B, 0x01, 0x1B, 0}, "\x1b", pc::bios_key::escape},
    {"Backspace", {0x08, 0x0E, 0x08, 0}, "\x7f", 0x0E08},
    {"Tab", {0x09, 0x0F, u'\t', 0}, "\t", pc::bios_key::tab},
    {"Shift+Tab", {0x09, 0x0F, u'\t', shift}, "\x1b[Z", 0x0F00},
    {"Up", {0x26, 0x48, 0, enhanced}, "\x1b[A", pc::bios_key::up},
    {"Up under Wine", {0x26, 0x48, 0, 0}, "\x1bOA", pc::bios_key::up},
    {"Down", {0x28, 0x50, 0, enhanced}, "\x1b[B", pc::bios_key::down},
    {"Left", {0x25, 0x4B, 0, enhanced}, "\x1b[D", 0x4BE0},
    {"Right", {0x27, 0x4D, 0, enhanced}, "\x1b[C", 0x4DE0},
    {"Home", {0x24, 0x47, 0, enhanced}, "\x1b[H", 0x47E0},
    {"End", {0x23, 0x4F, 0, enhanced}, "\x1b[F", 0x4FE0},
    {"PgUp", {0x21, 0x49, 0, enhanced}, "\x1b[5~", pc::bios_key::page_up},
    {"PgDn", {0x22, 0x51, 0, enhanced}, "\x1b[6~", pc::bios_key::page_down},
    {"Ins", {0x2D, 0x52, 0, enhanced}, "\x1b[2~", 0x52E0},
    {"Del", {0x2E, 0x53, 0, enhanced}, "\x1b[3~", 0x53E0},
    {"Ctrl+Up", {0x26, 0x48, 0, ctrl | enhanced}, "\x1b[1;5A", 0x8DE0},
    {"Alt+Up", {0x26, 0x48, 0, alt | enhanced}, "\x1b[1;3A", 0x9800},
    {"Ctrl+PgDn", {0x22, 0x51, 0, ctrl | enhanced}, "\x1b[6;5~", 0x76E0},
    {"keypad 5 without NumLock", {0x0C, 0x4C, 0, 0}, "\x1b[E", 0x4C00},
    {"F1", {0x70, 0x3B, 0, 0}, "\x1bOP", pc::bios_key::f1},
    {"F2", {0x71, 0x3C, 0, 0}, "\x1bOQ", pc::bios_key::f2},
    {"F5", {0x74, 0x3F, 0, 0}, "\x1b[15~", pc::bios_key::f5},
    {"F8", {0x77, 0x42, 0, 0}, "\x1b[19~", pc::bios_key::f8},
    {"F10", {0x79, 0x44, 0, 0}, "\x1b[21~", pc::bios_key::f10},
    {"F11", {0x7A, 0x57, 0, 0}, "\x1b[23~", 0x8500},
    {"F12", {0x7B, 0x58, 0, 0}, "\x1b[24~", 0x8600},
    {"Shift+F1", {0x70, 0x3B, 0, shift}, "\x1b[1;2P", 0x5400},
    {"Shift+F12", {0x7B, 0x58, 0, shift}, "\x1b[24;2~", 0x8800},
    {"Ctrl+F1", {0x70, 0x3B, 0, ctrl}, "\x1b[1;5P", 0x5E00},
    {"Ctrl+F5", {0x74, 0x3F, 0, ctrl}, "\x1b[15;5~", 0x6200},
    {"Alt+F4", {0x73, 0x3E, 0, alt}, "\x1b[1;3S", pc::bios_key::alt_f4},
    {"Alt+F6", {0x75, 0x40, 0, alt}, "\x1b[17;3~", pc::bios_key::alt_f6},
    {"Alt+F8 (right Alt)", {0x77, 0x42, 0, state::right_alt}, "\x1b[19;3~", pc::bios_key::alt_f8},
    {"Alt+F12", {0x7B, 0x58, 0, alt}, "\x1b[24;3~", 0x8C00},
    {"Alt+x", {0x58, 0x2D, u'x', alt}, "\x1bx", pc::bios_key::alt_x},
    {"Alt+a",
     {0x41, 0x1E, u'a', alt},
     "\x1b"
     "a",
     pc::bios_key::alt_a},
    {"Alt+Shift+x", {0x58, 0x2D, u'X', alt | shift}, "\x1bX", pc::bios_key::alt_x},
    {"Alt+q", {0x51, 0x10, u'q', alt}, "\x1bq", pc::bios_key::alt_q},
    {"Alt+1",
     {0x31, 0x02, u'1', alt},
     "\x1b"
     "1",
     0x7800},
    {"Alt+Enter", {0x0D, 0x1C, u'\r', alt}, "\x1b\r", 0x1C00},
    {"Alt+Backspace", {0x08, 0x0E, 0x08, alt}, "\x1b\x7f", 0x0E00},
    {"Ctrl+Alt+a as Wine sends it", {0x41, 0x1E, 0x01, alt | ctrl}, "\x1b\x01", pc::bios_key::alt_a},
    {"Ctrl+Alt+a without a character", {0x41, 0x1E, 0, alt | ctrl}, "\x1b\x01", pc::bios_key::alt_a},
    {"Ctrl+a", {0x41, 0x1E, 0x01, ctrl}, "\x01", 0x1E01},
    {"Ctrl+c", {0x43, 0x2E, 0x03, ctrl}, "\x03", 0x2E03},
    {"Ctrl+z", {0x5A, 0x2C, 0x1A, state::right_ctrl}, "\x1a", 0x2C1A},
    {"Ctrl+a without a character", {0x41, 0x1E, 0, ctrl}, "\x01", 0x1E01},
    {"Ctrl+2", {0x32, 0x03, 0, ctrl}, std::string(1, '\0'), 0x0300},
    {"AltGr+Q: @", {0x51, 0x10, u'@', alt_gr}, "@", 0x0340},
    {"AltGr+sharp s: backslash", {0xDB, 0x0C, u'\\', alt_gr}, "\\", 0x2B5C},
    {"AltGr+E: euro, not in code page 437", {0x45, 0x12, u'\u20AC', alt_gr}, "\xe2\x82\xac", 0},
    {"a umlaut", {0xDE, 0x28, u'\u00E4', 0}, "\xc3\xa4", 0x0084},
    {"a umlaut as Wine sends it", {0, 0, u'\u00E4', 0}, "\xc3\xa4", 0x0084},
    {"e acute", {0, 0, u'\u00E9', 0}, "\xc3\xa9", 0x0082},
    {"sharp s", {0xDB, 0x0C, u'\u00DF', 0}, "\xc3\x9f", 0x00E1},
    {"Alt+a umlaut: the character", {0xDE, 0x28, u'\u00E4', alt}, "\x1b\xc3\xa4", 0x0084},
    {"euro sign", {0, 0, u'\u20AC', 0}, "\xe2\x82\xac", 0},
    {"keypad 1 with NumLock", {0x61, 0x4F, u'1', num_lock}, "\x1bOq", 0x4F31},
    {"keypad point", {0x6E, 0x53, u',', num_lock}, "\x1bOn", 0x532E},
    {"keypad Enter", {0x0D, 0x1C, u'\r', enhanced}, "\x1bOM", 0xE00D},
    {"keypad slash", {0x6F, 0x35, u'/', enhanced}, "\x1bOo", 0xE02F},
};

// Compares both ways with the constant in the table and not just with each other, so an error that
// the two decoders share is found as well.
TEST(ConsoleKeys, EachKeyGivesTheTerminalDecodersWord) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pc::host::bios_key_of(c.key), c.word);
        // "No key" looks different on the two sides: bios_key_of returns 0, while the decoder
        // returns an empty list.
        const std::vector<std::uint16_t> expected =
            c.word == 0 ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>{c.word};
        // The whole list is compared, so an extra word fails too, for instance if Alt+x came out
        // as Esc followed by x.
        EXPECT_EQ(decoded(c.terminal), expected);
    }
}

// These events must return 0, or a single key press would arrive twice, once when pressed and once
// when released, and holding Shift would count as a key of its own.
TEST(ConsoleKeys, ReleasesLoneModifiersAndUnnamedKeysGiveNoKey) {
    const struct {
        const char* name;
        // The fifth value false marks a release. Entries with four values keep the member's
        // default, as do the rows of the big table, which all stand for a key going down.
        ConsoleKey key;
    } ignored[] = {
        {"a released", {0x41, 0x1E, u'a', 0, false}},
        {"F1 released", {0x70, 0x3B, 0, 0, false}},
        {"Alt+x released", {0x58, 0x2D, u'x', alt, false}},
        {"Shift", {0x10, 0x2A, 0, shift}},
        {"Ctrl", {0x11, 0x1D, 0, ctrl}},
        {"Alt", {0x12, 0x38, 0, alt}},
        {"right Alt (AltGr)", {0x12, 0x38, 0, alt_gr | enhanced}},
        {"CapsLock", {0x14, 0x3A, 0, 0x80}},
        {"NumLock", {0x90, 0x45, 0, num_lock | enhanced}},
        {"Windows key", {0x5B, 0x5B, 0, enhanced}},
        {"a key Wine could not name", {0, 0, 0, 0}},
        {"a lone surrogate", {0, 0, u'\xD83D', 0}},
    };
    // Only the console side is checked here, as the table gives no terminal bytes for these
    // events.
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        // 0xD83D is the first half of a UTF-16 pair and no character by itself, so it gives 0 like
        // the euro sign, which code page 437 lacks.
        EXPECT_EQ(pc::host::bios_key_of(c.key), 0);
    }
}

}  // namespace
