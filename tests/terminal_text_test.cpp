// Text from outside on its way to a terminal or a title: every byte value,
// the C1 controls written in UTF-8 and malformed UTF-8, each through every
// path (the helper itself, the status line in the title, the glyphs of the
// status row, the port list, the command-line tools' messages). No control
// byte comes out; printable text stays as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli_tools.h"
#include "pc/cp437.h"
#include "pc/host/batched_display.h"
#include "pc/host/printable.h"
#include "pc/host/serial_ports.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;
using pc::host::printable;

// "" when the output is well-formed UTF-8 without control characters
// (but those in allowed), else what is wrong and where. A malformed byte
// counts: a terminal that does not read UTF-8 takes 0x80..0x9F as C1
// controls, and a lax decoder an overlong form as a C0 one.
std::string fault_in(std::string_view out, std::string_view allowed = "") {
    for (std::size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        const std::string at = " at byte " + std::to_string(i) + " of " + testing::PrintToString(std::string(out));
        if (c < 0x80) {
            if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string_view::npos)
                return "control " + std::to_string(c) + at;
            ++i;
            continue;
        }
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (extra < 0 || c > 0xF4) return "malformed" + at;
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= out.size()) return "malformed" + at;
            const auto next = static_cast<unsigned char>(out[i + k]);
            if ((next & 0xC0) != 0x80) return "malformed" + at;
            cp = (cp << 6) | (next & 0x3F);
        }
        constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "malformed" + at;
        if (cp <= 0x9F) return "C1 control" + at;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return {};
}

// Every byte value between two letters, then the C1 controls in UTF-8,
// overlong and surrogate forms, cut sequences, and whole sequences that set
// a title and clear the screen.
std::vector<std::string> hostile_texts() {
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b) texts.push_back(std::string("a") + static_cast<char>(b) + "b");
    for (int b = 0x80; b <= 0x9F; ++b) texts.push_back(std::string("a\xC2") + static_cast<char>(b) + "b");
    for (const char* odd : {"\xC0\x9B", "\xC1\x9B", "\xE0\x80\x9B", "\xE0\x82\x9B", "\xF0\x80\x82\x9B", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xE2\x82", "\xF0\x9F", "\x9B[J", "\xC2"})
        texts.push_back(std::string("a") + odd);
    texts.emplace_back("/x\x1B]2;INJECTED\x07\x1B[2J");
    texts.push_back(std::string("x\x1B]0;T\x1B\\") + "\x9D" + "0;T\x9C" + "\xC2\x9D" + "0;T\xC2\x9C");
    return texts;
}

TEST(Printable, NoControlByteComesOut) {
    for (const std::string& text : hostile_texts()) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(fault_in(printable(text)), "");
    }
}

TEST(Printable, EachControlOrMalformedPieceIsOneQuestionMark) {
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"Grüße /dev/ttyUSB0 ✓ 🛩", "Grüße /dev/ttyUSB0 ✓ 🛩"},
        {"b\x1Bse.dat", "b?se.dat"},
        {"\x1B]2;INJECTED\x07\x1B[2J", "?]2;INJECTED??[2J"},
        {"a\xC2\x9B[J", "a?[J"},
        {"a\x9B[J", "a?[J"},
        {"a\x7F\xC2\xA0", "a?\xC2\xA0"},
        {"\xC0\x9B\xE0\x82\x9B", "?????"},
        {"\xED\xA0\x80", "???"},
        {"\xE2\x82", "??"},
        {"\xFF\xFE", "??"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << testing::PrintToString(c.text);
}

// The status row draws each byte of the status line's code page 437 text
// as its glyph, as the console's cells are drawn.
TEST(StatusText, EveryByteIsDrawnAsAGlyph) {
    for (int b = 0; b < 256; ++b) {
        const char32_t glyph = pc::cp437_glyph(static_cast<unsigned char>(b));
        EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && !(glyph >= 0x80 && glyph <= 0x9F)) << "byte " << b;
    }
}

TEST(StatusText, TheTitleCarriesTheGlyphsOfTheStatusRow) {
    for (const std::string& text : hostile_texts()) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(fault_in(pc::host::status_title_text(text)), "");
    }
    // Esc, BEL, NUL, DEL and the bar between the fields, as the row shows them.
    EXPECT_EQ(pc::host::status_title_text("COM1 /x\x1B]2;T\x07\0\x7F \xB3 BRV"s),
              "COM1 /x\xE2\x86\x90]2;T\xE2\x80\xA2 \xE2\x8C\x82 \xE2\x94\x82 BRV");
}

// Every field of a port as the scan could find it (a device's name, a
// by-id link's, a process's), and a port without hardware for the line
// naming those and the hint.
TEST(PortList, NoControlByteComesOut) {
    for (const std::string& text : hostile_texts()) {
        SCOPED_TRACE(testing::PrintToString(text));
        pc::host::SerialPortInfo port;
        port.device = "/dev/ttyUSB" + text;
        port.by_id = "/dev/serial/by-id/usb-" + text;
        port.driver = text;
        port.usb_id = text;
        port.product = text;
        port.may_open = false;
        port.group_to_join = text;
        port.holders = {"4321 " + text, "99 x"};
        pc::host::SerialPortInfo legacy;
        legacy.device = "/dev/" + text;
        legacy.has_hardware = false;
        EXPECT_EQ(fault_in(pc::host::ports_table({port, legacy}, "/nonexistent"), "\n"), "");
        EXPECT_EQ(fault_in(pc::host::no_hardware_hint({port, legacy})), "");
    }
}

class ToolMessages : public kxtest::MachineTest {
protected:
    // What a tool writes to standard output and standard error.
    static std::string run(std::vector<std::string> words) {
        words.insert(words.begin(), "kxmodul");
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run_tool(static_cast<int>(words.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
};

TEST_F(ToolMessages, NoControlByteComesOut) {
    std::filesystem::copy_file(std::string(KX_SOURCE_DIR) + "/examples/FLUG.DAT", scratch() / "FLUG.DAT");
    for (const std::string& text : hostile_texts()) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string name = "x" + text + ".dat";
        for (const auto& words : std::vector<std::vector<std::string>>{
                 {"--igc", name},
                 {"--igc", "FLUG.DAT", "--date", text},
                 {"--igc", "FLUG.DAT", "-" + text},
                 {"--decode", name},
                 {"--decode", "FLUG.DAT", "--" + text},
                 {"--plot", name},
                 {"--plot", "FLUG.DAT", "-o", name},
             }) {
            SCOPED_TRACE(words.front());
            const std::string said = run(words);
            EXPECT_NE(said, "");
            EXPECT_EQ(fault_in(said, "\n"), "");
        }
    }
}

}  // namespace
