// The plain DOS screen on standard output: code page 437 as UTF-8, the
// teletype controls kept, every other control code shown as ".".
#include <gtest/gtest.h>

#include <string>

#include "pc/host/stdout_text.h"

namespace {

struct Case {
    const char* name;
    std::string cp437;
    bool utf8;
    std::string written;
};

TEST(StdoutText, ControlCodesNeverReachTheTerminal) {
    const Case cases[] = {
        {"umlauts as UTF-8", "Bet\x84tigung \x94\x81\xF8", true, "Betätigung öü°"},
        {"teletype controls kept", "a\r\nb\tc\bd\a", true, "a\r\nb\tc\bd\a"},
        {"escape sequence shown as dots", "x\x1b[2J\x1b]0;t\x07", true, "x.[2J.]0;t\a"},
        {"other C0 codes and DEL", std::string("\x00\x01\x0c\x1a\x7f", 5), true, "....."},
        {"raw bytes without UTF-8", "Bet\x84tigung\xE1", false, "Bet.tigung\xE1"},
        {"C1 codes without UTF-8",
         "\x9b"
         "2J\x90\x9f\xA0",
         false, ".2J..\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::host::plain_screen_bytes(c.cp437, c.utf8), c.written) << c.name;
}

}  // namespace
