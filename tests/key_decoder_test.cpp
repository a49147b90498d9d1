// The key table: byte sequences of xterm, tmux and the Linux console and the
// BIOS key words they give.
#include "pc/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::host::KeyDecoder;

struct Row {
    const char* key;
    std::string bytes;
    bool after_gap;  // the Esc gap passes after the bytes
    std::vector<std::uint16_t> words;
};

const std::string esc = "\x1b";

// clang-format off
const Row key_table[] = {
    // Printable characters, with the US layout's scan codes.
    {"a", "a", false, {0x1E61}},
    {"A", "A", false, {0x1E41}},
    {"1", "1", false, {0x0231}},
    {"+", "+", false, {0x0D2B}},
    {"space", " ", false, {0x3920}},
    {"ä (UTF-8)", "\xc3\xa4", false, {0x0084}},
    {"° (UTF-8)", "\xc2\xb0", false, {0x00F8}},
    {"│ (UTF-8)", "\xe2\x94\x82", false, {0x00B3}},
    {"Enter", "\r", false, {0x1C0D}},
    {"Ctrl+J (line feed)", "\n", false, {0x240A}},
    {"Esc alone", esc, true, {0x011B}},
    {"Backspace as DEL", "\x7f", false, {0x0E08}},
    {"Backspace as ^H", "\x08", false, {0x0E08}},
    {"Tab", "\t", false, {0x0F09}},
    {"Shift+Tab", esc + "[Z", false, {0x0F00}},
    {"Ctrl+A", "\x01", false, {0x1E01}},
    {"Ctrl+C", "\x03", false, {0x2E03}},
    {"Ctrl+S", "\x13", false, {0x1F13}},
    {"Ctrl+Z", "\x1a", false, {0x2C1A}},
    // Alt+letter: Esc and the letter within the gap.
    {"Alt+A", esc + "a", false, {0x1E00}},
    {"Alt+D", esc + "d", false, {0x2000}},
    {"Alt+H", esc + "h", false, {0x2300}},
    {"Alt+I", esc + "i", false, {0x1700}},
    {"Alt+L", esc + "l", false, {0x2600}},
    {"Alt+P", esc + "p", false, {0x1900}},
    {"Alt+Q", esc + "q", false, {0x1000}},
    {"Alt+R", esc + "r", false, {0x1300}},
    {"Alt+S", esc + "s", false, {0x1F00}},
    {"Alt+T", esc + "t", false, {0x1400}},
    {"Alt+X", esc + "x", false, {0x2D00}},
    {"Alt+Shift+X", esc + "X", false, {0x2D00}},
    {"Alt+1", esc + "1", false, {0x7800}},
    {"Alt+0", esc + "0", false, {0x8100}},
    {"Alt+[ (Esc [ alone)", esc + "[", true, {0x1A00}},
    {"Alt+O (Esc O alone)", esc + "O", true, {0x1800}},
    {"Esc Esc", esc + esc, true, {0x011B, 0x011B}},
    {"Esc, then Alt+X", esc + esc + "x", false, {0x011B, 0x2D00}},
    // Function keys: xterm and tmux, the Linux console, rxvt.
    {"F1 xterm", esc + "OP", false, {0x3B00}},
    {"F2 xterm", esc + "OQ", false, {0x3C00}},
    {"F3 xterm", esc + "OR", false, {0x3D00}},
    {"F4 xterm", esc + "OS", false, {0x3E00}},
    {"F5", esc + "[15~", false, {0x3F00}},
    {"F6", esc + "[17~", false, {0x4000}},
    {"F7", esc + "[18~", false, {0x4100}},
    {"F8", esc + "[19~", false, {0x4200}},
    {"F9", esc + "[20~", false, {0x4300}},
    {"F10", esc + "[21~", false, {0x4400}},
    {"F11", esc + "[23~", false, {0x8500}},
    {"F12", esc + "[24~", false, {0x8600}},
    {"F1 Linux console", esc + "[[A", false, {0x3B00}},
    {"F2 Linux console", esc + "[[B", false, {0x3C00}},
    {"F3 Linux console", esc + "[[C", false, {0x3D00}},
    {"F4 Linux console", esc + "[[D", false, {0x3E00}},
    {"F5 Linux console", esc + "[[E", false, {0x3F00}},
    {"F1 rxvt", esc + "[11~", false, {0x3B00}},
    {"F4 rxvt", esc + "[14~", false, {0x3E00}},
    {"Shift+F2 xterm", esc + "[1;2Q", false, {0x5500}},
    {"Ctrl+F5 xterm", esc + "[15;5~", false, {0x6200}},
    {"Alt+F4 xterm", esc + "[1;3S", false, {0x6B00}},
    {"Alt+F4 Esc-prefixed", esc + esc + "OS", false, {0x6B00}},
    {"Alt+F4 Linux console Esc-prefixed", esc + esc + "[[D", false, {0x6B00}},
    {"Alt+F6 xterm", esc + "[17;3~", false, {0x6D00}},
    {"Alt+F6 Esc-prefixed", esc + esc + "[17~", false, {0x6D00}},
    {"Alt+F8 xterm", esc + "[19;3~", false, {0x6F00}},
    {"Alt+F8 Esc-prefixed", esc + esc + "[19~", false, {0x6F00}},
    // The separate cursor block (E0), normal and application cursor mode.
    {"Up", esc + "[A", false, {0x48E0}},
    {"Up application", esc + "OA", false, {0x48E0}},
    {"Down", esc + "[B", false, {0x50E0}},
    {"Down application", esc + "OB", false, {0x50E0}},
    {"Right", esc + "[C", false, {0x4DE0}},
    {"Left", esc + "OD", false, {0x4BE0}},
    {"Home xterm", esc + "[H", false, {0x47E0}},
    {"Home application", esc + "OH", false, {0x47E0}},
    {"Home tmux/Linux console", esc + "[1~", false, {0x47E0}},
    {"Home rxvt", esc + "[7~", false, {0x47E0}},
    {"End xterm", esc + "[F", false, {0x4FE0}},
    {"End application", esc + "OF", false, {0x4FE0}},
    {"End tmux/Linux console", esc + "[4~", false, {0x4FE0}},
    {"Insert", esc + "[2~", false, {0x52E0}},
    {"Delete", esc + "[3~", false, {0x53E0}},
    {"PgUp", esc + "[5~", false, {0x49E0}},
    {"PgDn", esc + "[6~", false, {0x51E0}},
    {"Ctrl+Left", esc + "[1;5D", false, {0x73E0}},
    {"Alt+Up", esc + "[1;3A", false, {0x9800}},
    {"Alt+Up Esc-prefixed", esc + esc + "[A", false, {0x9800}},
    {"Ctrl+PgDn", esc + "[6;5~", false, {0x76E0}},
    // The numeric keypad in application mode, as with NumLock on.
    {"pad 0", esc + "Op", false, {0x5230}},
    {"pad 1", esc + "Oq", false, {0x4F31}},
    {"pad 5", esc + "Ou", false, {0x4C35}},
    {"pad 7", esc + "Ow", false, {0x4737}},
    {"pad 9", esc + "Oy", false, {0x4939}},
    {"pad .", esc + "On", false, {0x532E}},
    {"pad +", esc + "Ok", false, {0x4E2B}},
    {"pad -", esc + "Om", false, {0x4A2D}},
    {"pad *", esc + "Oj", false, {0x372A}},
    {"pad /", esc + "Oo", false, {0xE02F}},
    {"pad Enter", esc + "OM", false, {0xE00D}},
    {"pad 5 without NumLock", esc + "[E", false, {0x4C00}},
    // Sequences nobody sends give nothing and leave the decoder ready.
    {"unknown CSI", esc + "[99~", false, {}},
    {"broken UTF-8", "\xc3" "a", false, {0x1E61}},
    {"character outside code page 437", "\xe2\x82\xac", false, {}},
};
// clang-format on

std::vector<std::uint16_t> decode(KeyDecoder& decoder, const std::string& bytes, bool after_gap) {
    std::vector<std::uint16_t> words;
    for (const char c : bytes) {
        for (const auto w : decoder.feed(static_cast<unsigned char>(c))) words.push_back(w);
    }
    if (after_gap) {
        for (const auto w : decoder.timeout()) words.push_back(w);
    }
    return words;
}

TEST(KeyDecoder, KeyTable) {
    for (const Row& row : key_table) {
        KeyDecoder decoder;
        EXPECT_EQ(decode(decoder, row.bytes, row.after_gap), row.words) << row.key;
        // A complete key never waits for the gap; the decoder is ready again.
        EXPECT_FALSE(decoder.pending()) << row.key << ": left in state " << KeyDecoder::state_name(decoder.state());
    }
}

TEST(KeyDecoder, EscWaitsForTheGapAndKeysFollowInOneStream) {
    KeyDecoder decoder;
    EXPECT_TRUE(decode(decoder, esc, false).empty());
    EXPECT_TRUE(decoder.pending());
    // Esc, the gap, then x: a lone Esc and the letter.
    EXPECT_EQ(decode(decoder, "", true), (std::vector<std::uint16_t>{0x011B}));
    EXPECT_EQ(decode(decoder, "x", false), (std::vector<std::uint16_t>{0x2D78}));
    // Several keys in one read.
    EXPECT_EQ(decode(decoder, "a" + esc + "[A" + esc + "x\r", false),
              (std::vector<std::uint16_t>{0x1E61, 0x48E0, 0x2D00, 0x1C0D}));
    // A new Esc inside a broken sequence starts the next key.
    EXPECT_EQ(decode(decoder, esc + "[1" + esc + "OP", false), (std::vector<std::uint16_t>{0x3B00}));
}

}  // namespace
