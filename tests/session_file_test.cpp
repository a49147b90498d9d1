// Session file lines: what the recorder writes, the replays read back.
#include "pc/host/session_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <algorithm>
#include <vector>

namespace session = pc::host::session;

// Six kinds of event go through the format functions into one text, and parse must give back the
// same fields, so a change to the written form has to be matched in the reader.
TEST(SessionFile, EventLinesReadBackAsWritten) {
    const std::vector<std::uint8_t> bytes = {0x24, 0x4B, 0x00, 0xFF, 0x7C, 0x20};
    // The magic line must come first. Times then rise from line to line, since parse refuses a
    // time earlier than the one before it.
    std::string text = std::string(session::magic) + "\n# version 1\n";
    text += session::format_text(12, session::Kind::open, "COM1 /dev/pts/3");
    text += session::format_bytes(1'500, session::Kind::rx, bytes);
    // Only the first byte, 0x24, goes into this tx line.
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
    // An error event fills two fields: the word goes to text and the byte concerned to bytes.
    EXPECT_EQ(s.events[4].text, "parity");
    EXPECT_EQ(s.events[4].bytes, std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(s.events[5].code, 3);
    EXPECT_EQ(s.line_numbers[1], 4u);
    EXPECT_EQ(session::header_value(s, "version"), "1");
}

TEST(SessionFile, ReadableRendering) {
    const std::vector<std::uint8_t> bytes = {0x24, 0x47, 0x0D};
    // The time is padded on the left so that columns line up. Between the bars a byte that cannot
    // be printed, here 0x0D, shows as a dot.
    EXPECT_EQ(session::format_bytes(7, session::Kind::rx, bytes), "           7 rx 24 47 0D |$G.|\n");
    EXPECT_EQ(session::format_key(7, 0x2D00), "           7 key 2D00 Alt+X\n");
    EXPECT_EQ(session::format_key(7, 0x3F00), "           7 key 3F00 F5\n");
    // The line feed becomes \x0A and the backslash is doubled. The escape has exactly two hex
    // digits: the b that follows would pass for a third.
    EXPECT_EQ(session::format_text(7, session::Kind::line, "a\nb\\"), "           7 line a\\x0Ab\\\\\n");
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
        // rfind from position 0 tests for a prefix, so a message may go on after the expected
        // words.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

// Text fields (device names, the command line) come from outside: each
// stays on its one line whatever it holds, and reads back as it was.
TEST(SessionFile, TextFieldsAreEscapedAndReadBackAsTheyWere) {
    // Holds a line feed followed by what looks like an rx event, a carriage return, a terminal
    // title sequence, a literal \x41 that must not come back as A, and bytes above 0x7F.
    const std::string hostile = "/dev/x\n        5 rx 41 |A|\r\x1B]2;T\x07\\x41 \xC2\x9B\xFF";
    const std::string line = session::format_text(9, session::Kind::open, hostile);
    // The one line feed allowed is the line's own, at its very end; the loop below leaves it out.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    for (const char c : line.substr(0, line.size() - 1)) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned, they fail the second. The cast prints them as 128 to 255.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
    }
    session::Session s;
    std::string error;
    // The same string goes in twice, as a header value through escaped and as event text through
    // format_text, so both ways of reading are covered.
    ASSERT_TRUE(
        session::parse(std::string(session::magic) + "\n# device " + session::escaped(hostile) + "\n" + line, s, error))
        << error;
    // One event only: the imitation rx line inside the string has not become a second one.
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].text, hostile);
    EXPECT_EQ(session::header_value(s, "device"), hostile);
    EXPECT_EQ(session::unescaped(session::escaped(hostile)), hostile);
    // Blanks at either end belong to the text, so the reader may not trim them.
    const auto blanks = session::parse_line(session::format_text(9, session::Kind::lost, " a b "), error);
    ASSERT_TRUE(blanks) << error;
    EXPECT_EQ(blanks->text, " a b ");
}

// A file cut anywhere after its first line (a crash, a full disk, a copy
// cut short): the events of its whole lines are read, a last line without
// its line end is left out and named.
TEST(SessionFile, AFileCutInsideALineKeepsItsWholeLinesAndNamesTheCutOne) {
    std::string text = std::string(session::magic) + "\n# version 1\n";
    text += session::format_text(12, session::Kind::open, "COM1 /dev/pts/3");
    text += session::format_bytes(1'500, session::Kind::rx, std::vector<std::uint8_t>{0x24, 0x4B, 0x58});
    text += session::format_key(3'000'000, 0x2D00);
    text += session::format_end(4'000'000, 0);
    session::Session whole;
    std::string error;
    ASSERT_TRUE(session::parse(text, whole, error)) << error;

    // Starts just after the magic line's own line end and includes the full length, so the uncut
    // text is tried too. The part is therefore never empty when back() is called below.
    for (std::size_t cut = session::magic.size() + 1; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        const std::string_view part = std::string_view(text).substr(0, cut);
        session::Session s;
        ASSERT_TRUE(session::parse(part, s, error)) << error;
        const std::size_t whole_lines = static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
        std::size_t events = 0;
        while (events < whole.events.size() && whole.line_numbers[events] <= whole_lines) ++events;
        ASSERT_EQ(s.events.size(), events);
        for (std::size_t i = 0; i < events; ++i) {
            EXPECT_EQ(s.events[i].bytes, whole.events[i].bytes);
            EXPECT_EQ(s.events[i].kind, whole.events[i].kind);
        }
        // Zero means that nothing was cut. Otherwise it is the number of the unfinished line, 4 in
        // the example above, and a cut header line is named as well.
        EXPECT_EQ(s.cut_line, part.back() == '\n' ? 0 : whole_lines + 1);
    }
}

TEST(SessionFile, TimesBeyondAnyRecordingAreRefused) {
    const std::string head = std::string(session::magic) + "\n";
    // The first value is the largest signed 64-bit number, and the last does not fit 64 bits at
    // all, so the range check must also catch overflow while the digits are read.
    for (const std::string time :
         {"9223372036854775807", "9223372036854775806", "3155760000000001", "99999999999999999999"}) {
        session::Session s;
        std::string error;
        EXPECT_FALSE(session::parse(head + time + " rx 41 |A|\n", s, error)) << time;
        EXPECT_EQ(error, "line 2: time out of range") << time;
    }
    session::Session s;
    std::string error;
    // The limit itself is still accepted; only times above it are refused.
    EXPECT_TRUE(session::parse(head + std::to_string(session::max_time_us) + " rx 41 |A|\n", s, error)) << error;
}

TEST(SessionFile, TheGapMarkerReadsBack) {
    const std::string line = session::format_text(5, session::Kind::gap, "3 events not recorded (File too large)");
    EXPECT_EQ(line, "           5 gap 3 events not recorded (File too large)\n");
    std::string error;
    const auto event = session::parse_line(line, error);
    ASSERT_TRUE(event) << error;
    EXPECT_EQ(event->kind, session::Kind::gap);
    EXPECT_EQ(event->text, "3 events not recorded (File too large)");
}

// Only a regular file is read, and none larger than any session: a FIFO
// would wait for a writer, a device or a huge file fill the memory.
TEST(SessionFile, OnlyARegularFileOfASessionsSizeIsRead) {
    // The process number in the name keeps test programs running at the same time apart. mkfifo
    // fails on an existing name, so the folder is removed at the end.
    const auto folder = std::filesystem::temp_directory_path() / ("kxsession-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto fifo = folder / "fifo", large = folder / "large.session", small = folder / "small.session";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {large, small}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // fputs is given no length and stops at a zero byte, so magic must be followed by one.
        std::fputs(session::magic.data(), f);
        std::fclose(f);
    }
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(large, session::max_file_bytes + 1);  // sparse: no disk used
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {fifo.string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {folder.string(), "Is a directory"},
        {large.string(), "larger than 256 MiB, more than any session"},
        {(folder / "none").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string text, error;
        EXPECT_FALSE(session::read_file(c.path, text, error)) << c.path;
        // The whole message is compared. For the directory and the missing file it is the system's
        // own error text.
        EXPECT_EQ(error, c.error) << c.path;
    }
    std::string text, error;
    EXPECT_TRUE(session::read_file(small.string(), text, error)) << error;
    // The file has no line end, yet read_file accepts it: it hands over the content as it is and
    // leaves judging the lines to parse.
    EXPECT_EQ(text, session::magic);
    std::filesystem::remove_all(folder);
}
