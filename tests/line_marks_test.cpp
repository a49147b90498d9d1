// The parser of the kernel's line-error marks, fed byte arrays in pieces
// as reads from the device would bring them.
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/host/line_marks.h"

namespace {

using pc::LineError;
using pc::host::MarkedChar;

// A character without an error, as opposed to damaged(), which attaches the kind of error.
MarkedChar data(std::uint8_t byte) { return {byte, std::nullopt}; }
MarkedChar damaged(std::uint8_t byte, LineError error) { return {byte, error}; }

struct MarkCase {
    const char* what;
    // Each inner list is one feed() call, so a mark can be cut at any byte.
    std::vector<std::vector<std::uint8_t>> reads;
    std::vector<MarkedChar> expected;
};

// 0xFF introduces a mark: 0xFF 0xFF stands for one data byte 0xFF, 0xFF 0x00 n for a damaged byte
// n, and n = 0x00 means a break. Before any other byte 0xFF is plain data. In the split case FF |
// FF FF | FF the pairs close in the second and third read, giving two data bytes.
TEST(LineMarkParser, UndoesTheMarksAcrossReads) {
    ::setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    // clang-format off
    const MarkCase cases[] = {
        {"plain data", {{'$', 'G', 0x00, 0x7F}}, {data('$'), data('G'), data(0x00), data(0x7F)}},
        {"doubled 0xFF", {{0xFF, 0xFF, 'A'}}, {data(0xFF), data('A')}},
        {"parity error", {{'a', 0xFF, 0x00, 0x41, 'b'}}, {data('a'), damaged(0x41, LineError::parity), data('b')}},
        {"parity error on 0xFF", {{0xFF, 0x00, 0xFF}}, {damaged(0xFF, LineError::parity)}},
        {"break", {{0xFF, 0x00, 0x00, 'c'}}, {damaged(0x00, LineError::break_condition), data('c')}},
        {"mark split over reads", {{'a', 0xFF}, {0x00}, {0x41}}, {data('a'), damaged(0x41, LineError::parity)}},
        {"doubled 0xFF split", {{0xFF}, {0xFF, 0xFF}, {0xFF}}, {data(0xFF), data(0xFF)}},
        {"a lone mark is data", {{0xFF, 'x'}}, {data(0xFF), data('x')}},
        {"incomplete mark waits", {{'z', 0xFF, 0x00}}, {data('z')}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh parser for each case, because an unfinished mark stays pending inside it.
        pc::host::LineMarkParser parser;
        std::vector<MarkedChar> got;
        // Results are appended to got, so it collects the characters of all reads.
        for (const auto& read : c.reads) parser.feed(read, got);
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
