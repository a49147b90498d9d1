// Session file lines: what the recorder writes, the replays read back.
#include "pc/host/session_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace session = pc::host::session;

TEST(SessionFile, EventLinesReadBackAsWritten) {
    const std::vector<std::uint8_t> bytes = {0x24, 0x4B, 0x00, 0xFF, 0x7C, 0x20};
    std::string text = std::string(session::magic) + "\n# version 1\n";
    text += session::format_text(12, session::Kind::open, "COM1 /dev/pts/3");
    text += session::format_bytes(1'500, session::Kind::rx, bytes);
    text += session::format_bytes(2'000, session::Kind::tx, std::span(bytes).first(1));
    text += session::format_key(3'000'000, 0x2000);
    text += session::format_error(3'000'001, "parity", 0x41);
    text += session::format_end(4'000'000, 3);

    session::Session s;
    std::string error;
    ASSERT_TRUE(session::parse(text, s, error)) << error;
    ASSERT_EQ(s.events.size(), 6u);
    EXPECT_EQ(s.events[0].text, "COM1 /dev/pts/3");
    EXPECT_EQ(s.events[1].bytes, bytes);  // '|' and ' ' in the rendering do not end the bytes
    EXPECT_EQ(s.events[2].kind, session::Kind::tx);
    EXPECT_EQ(s.events[3].key, 0x2000);
    EXPECT_EQ(s.events[4].text, "parity");
    EXPECT_EQ(s.events[4].bytes, std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(s.events[5].code, 3);
    EXPECT_EQ(s.line_numbers[1], 4u);
    EXPECT_EQ(session::header_value(s, "version"), "1");
}

TEST(SessionFile, ReadableRendering) {
    const std::vector<std::uint8_t> bytes = {0x24, 0x47, 0x0D};
    EXPECT_EQ(session::format_bytes(7, session::Kind::rx, bytes), "           7 rx 24 47 0D |$G.|\n");
    EXPECT_EQ(session::format_key(7, 0x2D00), "           7 key 2D00 Alt+X\n");
    EXPECT_EQ(session::format_key(7, 0x3F00), "           7 key 3F00 F5\n");
    EXPECT_EQ(session::format_text(7, session::Kind::line, "a\nb"), "           7 line a.b\n");
}

TEST(SessionFile, BrokenFilesAreRefusedWithTheLine) {
    const std::string head = std::string(session::magic) + "\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"hello\n", "line 1: not a session file"},
        {head + "12 rx 2G |.|\n", "line 2: bad hex byte '2G'"},
        {head + "12 rx |.|\n", "line 2: no bytes"},
        {head + "12 key 20 x\n", "line 2: bad key word '20'"},
        {head + "x rx 20\n", "line 2: no time"},
        {head + "12 jump 20\n", "line 2: unknown event 'jump'"},
        {head + "12 rx 20\n11 tx 20\n", "line 3: time goes back"},
    };
    for (const auto& c : cases) {
        session::Session s;
        std::string error;
        EXPECT_FALSE(session::parse(c.text, s, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}
