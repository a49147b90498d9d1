// The key table: byte sequences of xterm, tmux and the Linux console and the
// BIOS key words they give.
#include "pc/bios_keys.h"
#include "pc/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace bios_key = pc::bios_key;

using pc::host::KeyDecoder;

// One line of the table. A key word holds the scan code in its high byte and the character in its
// low byte, so 0x1E41 is scan code 1E with 'A'; keys without a character have 00 or E0 there.
struct Row {
    // Appears in the failure message alone; the decoder never sees it.
    const char* key;
    // What the terminal sends for the key, fed to the decoder one byte at a time.
    std::string bytes;
    bool after_gap;  // the Esc gap passes after the bytes
    // The words in the order they must come out. An empty list means the bytes are swallowed
    // without a key, as for a character code page 437 lacks.
    std::vector<std::uint16_t> words;
};

// Kept as a string of its own because a hex escape runs on through following hex digits: "\x1b"
// written together with "a" would be read as one longer escape. It must stand before key_table,
// whose rows are built from it when the program starts, in the order of definition.
const std::string esc = "\x1b";

// clang-format off
const Row key_table[] = {
    // Printable characters, with the US layout's scan codes.
    {"a", "a", false, {bios_key::letter_a}},
    {"A", "A", false, {0x1E41}},
    {"1", "1", false, {0x0231}},
    {"+", "+", false, {0x0D2B}},
    {"space", " ", false, {bios_key::space}},
    {"ä (UTF-8)", "\xc3\xa4", false, {0x0084}},
    {"° (UTF-8)", "\xc2\xb0", false, {0x00F8}},
    {"│ (UTF-8)", "\xe2\x94\x82", false, {0x00B3}},
    {"Enter", "\r", false, {bios_key::enter}},
    {"Ctrl+J (line feed)", "\n", false, {0x240A}},
    {"Esc alone", esc, true, {bios_key::escape}},
    {"Backspace as DEL", "\x7f", false, {0x0E08}},
    {"Backspace as ^H", "\x08", false, {0x0E08}},
    {"Tab", "\t", false, {bios_key::tab}},
    {"Shift+Tab", esc + "[Z", false, {0x0F00}},
    {"Ctrl+A", "\x01", false, {0x1E01}},
    {"Ctrl+C", "\x03", false, {0x2E03}},
    {"Ctrl+S", "\x13", false, {0x1F13}},
    {"Ctrl+Z", "\x1a", false, {0x2C1A}},
    // Alt+letter: Esc and the letter within the gap.
    {"Alt+A", esc + "a", false, {bios_key::alt_a}},
    {"Alt+D", esc + "d", false, {bios_key::alt_d}},
    {"Alt+H", esc + "h", false, {bios_key::alt_h}},
    {"Alt+I", esc + "i", false, {bios_key::alt_i}},
    {"Alt+L", esc + "l", false, {bios_key::alt_l}},
    {"Alt+P", esc + "p", false, {bios_key::alt_p}},
    {"Alt+Q", esc + "q", false, {bios_key::alt_q}},
    {"Alt+R", esc + "r", false, {bios_key::alt_r}},
    {"Alt+S", esc + "s", false, {bios_key::alt_s}},
    {"Alt+T", esc + "t", false, {bios_key::alt_t}},
    {"Alt+X", esc + "x", false, {bios_key::alt_x}},
    {"Alt+Shift+X", esc + "X", false, {bios_key::alt_x}},
    {"Alt+1", esc + "1", false, {0x7800}},
    {"Alt+0", esc + "0", false, {0x8100}},
    {"Alt+[ (Esc [ alone)", esc + "[", true, {0x1A00}},
    {"Alt+O (Esc O alone)", esc + "O", true, {0x1800}},
    {"Esc Esc", esc + esc, true, {bios_key::escape, bios_key::escape}},
    {"Esc, then Alt+X", esc + esc + "x", false, {bios_key::escape, bios_key::alt_x}},
    // Function keys: xterm and tmux, the Linux console, rxvt.
    {"F1 xterm", esc + "OP", false, {bios_key::f1}},
    {"F2 xterm", esc + "OQ", false, {bios_key::f2}},
    {"F3 xterm", esc + "OR", false, {0x3D00}},
    {"F4 xterm", esc + "OS", false, {bios_key::f4}},
    {"F5", esc + "[15~", false, {bios_key::f5}},
    {"F6", esc + "[17~", false, {0x4000}},
    {"F7", esc + "[18~", false, {0x4100}},
    {"F8", esc + "[19~", false, {bios_key::f8}},
    {"F9", esc + "[20~", false, {0x4300}},
    {"F10", esc + "[21~", false, {bios_key::f10}},
    {"F11", esc + "[23~", false, {0x8500}},
    {"F12", esc + "[24~", false, {0x8600}},
    {"F1 Linux console", esc + "[[A", false, {bios_key::f1}},
    {"F2 Linux console", esc + "[[B", false, {bios_key::f2}},
    {"F3 Linux console", esc + "[[C", false, {0x3D00}},
    {"F4 Linux console", esc + "[[D", false, {bios_key::f4}},
    {"F5 Linux console", esc + "[[E", false, {bios_key::f5}},
    {"F1 rxvt", esc + "[11~", false, {bios_key::f1}},
    {"F4 rxvt", esc + "[14~", false, {bios_key::f4}},
    {"Shift+F2 xterm", esc + "[1;2Q", false, {0x5500}},
    {"Ctrl+F5 xterm", esc + "[15;5~", false, {0x6200}},
    {"Alt+F4 xterm", esc + "[1;3S", false, {bios_key::alt_f4}},
    {"Alt+F4 Esc-prefixed", esc + esc + "OS", false, {bios_key::alt_f4}},
    {"Alt+F4 Linux console Esc-prefixed", esc + esc + "[[D", false, {bios_key::alt_f4}},
    {"Alt+F6 xterm", esc + "[17;3~", false, {bios_key::alt_f6}},
    {"Alt+F6 Esc-prefixed", esc + esc + "[17~", false, {bios_key::alt_f6}},
    {"Alt+F8 xterm", esc + "[19;3~", false, {bios_key::alt_f8}},
    {"Alt+F8 Esc-prefixed", esc + esc + "[19~", false, {bios_key::alt_f8}},
    // The separate cursor block (E0), normal and application cursor mode.
    {"Up", esc + "[A", false, {bios_key::up}},
    {"Up application", esc + "OA", false, {bios_key::up}},
    {"Down", esc + "[B", false, {bios_key::down}},
    {"Down application", esc + "OB", false, {bios_key::down}},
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
    {"PgUp", esc + "[5~", false, {bios_key::page_up}},
    {"PgDn", esc + "[6~", false, {bios_key::page_down}},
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
    {"broken UTF-8", "\xc3" "a", false, {bios_key::letter_a}},
    {"character outside code page 437", "\xe2\x82\xac", false, {}},
};
// clang-format on

std::vector<std::uint16_t> decode(KeyDecoder& decoder, const std::string& bytes, bool after_gap) {
    // Collects the words from the whole of bytes in order. The decoder belongs to the caller and
    // keeps its state between calls, so a sequence may begin in one call and end in the next.
    std::vector<std::uint16_t> words;
    for (const char c : bytes) {
        // The cast matters for bytes from 0x80 up, such as the 0xC3 that opens a UTF-8 character,
        // which a signed char would hold as negative numbers. One byte may give no word, one or
        // several.
        for (const auto w : decoder.feed(static_cast<unsigned char>(c))) words.push_back(w);
    }
    // The passing of the gap is what settles an open beginning: a lone Esc becomes the Esc key,
    // and Esc with "[" becomes Alt+[. With empty bytes this is the sole event, a pure pause.
    if (after_gap) {
        for (const auto w : decoder.timeout()) words.push_back(w);
    }
    return words;
}

// Checks each row in both directions: the words that come out, and that nothing stays open behind
// them. A row that needs the gap must say so in after_gap, or its words are missing.
TEST(KeyDecoder, KeyTable) {
    for (const Row& row : key_table) {
        // A fresh decoder for each row, so that a sequence left open by one row cannot change the
        // result of the next.
        KeyDecoder decoder;
        EXPECT_EQ(decode(decoder, row.bytes, row.after_gap), row.words) << row.key;
        // A complete key never waits for the gap; the decoder is ready again.
        EXPECT_FALSE(decoder.pending()) << row.key << ": left in state " << KeyDecoder::state_name(decoder.state());
    }
}

// The steps share one decoder and build on one another, so their order counts. The mixed read
// shows that no gap is needed between keys: "a" gives the letter, Esc [ A the cursor key, Esc x
// gives Alt+X and the carriage return Enter. In the last step the unfinished Esc [ 1 yields no
// word, and F1 still comes out whole.
TEST(KeyDecoder, EscWaitsForTheGapAndKeysFollowInOneStream) {
    KeyDecoder decoder;
    // After Esc alone the decoder cannot tell the Esc key from the start of a longer sequence, so
    // it gives nothing yet.
    EXPECT_TRUE(decode(decoder, esc, false).empty());
    // This is how a caller learns that it has to watch the gap and call timeout when it has
    // passed.
    EXPECT_TRUE(decoder.pending());
    // Esc, the gap, then x: a lone Esc and the letter.
    EXPECT_EQ(decode(decoder, "", true), (std::vector<std::uint16_t>{bios_key::escape}));
    // The same two bytes without the gap between them are Alt+X in the table; here the x stands
    // for itself.
    EXPECT_EQ(decode(decoder, "x", false), (std::vector<std::uint16_t>{bios_key::letter_x}));
    // Several keys in one read.
    EXPECT_EQ(decode(decoder, "a" + esc + "[A" + esc + "x\r", false),
              (std::vector<std::uint16_t>{bios_key::letter_a, bios_key::up, bios_key::alt_x, bios_key::enter}));
    // A new Esc inside a broken sequence starts the next key.
    EXPECT_EQ(decode(decoder, esc + "[1" + esc + "OP", false), (std::vector<std::uint16_t>{bios_key::f1}));
}

}  // namespace
