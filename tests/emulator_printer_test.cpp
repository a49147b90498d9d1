// The instrument emulator's printer mode: the printer's ready state over
// time, the built-in print-out, and the options that choose the mode.
#include "options.h"
#include "printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kxemu::Clock;
using kxemu::PrinterGate;
using State = PrinterGate::State;

const Clock::time_point t0{};

TEST(EmulatorPrinter, ReadyOnlyWhileTheStreamKeepsComing) {
    PrinterGate gate(100ms);
    struct Step {
        Clock::duration at;
        bool byte;  // a byte arrives at this time
        State expected;
    };
    const Step steps[] = {
        {0ms, false, State::waiting},                                       // the instrument waits for a printer
        {5s, false, State::waiting},                                        // however long nothing comes
        {5s, true, State::printing},                                        // the first zero byte
        {5s + 100ms, false, State::printing},                               // still within the hold
        {5s + 101ms, false, State::paused},                                 // the stream stopped
        {9s, false, State::paused},           {9s, true, State::printing},  // the stream goes on
        {9s + 99ms, true, State::printing},   {9s + 199ms, false, State::printing},  // held from the latest byte
        {9s + 200ms, false, State::paused},
    };
    for (const Step& step : steps) {
        if (step.byte) gate.received(t0 + step.at);
        EXPECT_EQ(gate.state(t0 + step.at), step.expected)
            << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count() << " ms";
        EXPECT_EQ(gate.ready(t0 + step.at), step.expected == State::printing);
    }
    EXPECT_EQ(kxemu::state_name(State::paused), "paused");
}

TEST(EmulatorPrinter, PageHasEveryKindOfPrinterLine) {
    const std::string page = kxemu::printer_page();
    ASSERT_GE(page.size(), 2u);
    EXPECT_EQ(page.substr(page.size() - 2), "\r\n") << "the last line is complete";

    // Split into lines at CR LF; no CR or LF stands alone.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t pos = page.find("\r\n"); pos != std::string::npos; pos = page.find("\r\n", start)) {
        lines.push_back(page.substr(start, pos - start));
        start = pos + 2;
    }
    EXPECT_EQ(start, page.size());
    bool empty_line = false, escape = false, over_254 = false, cp437 = false, percent = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        empty_line |= line.empty();
        escape |= line.find('\x1b') != std::string::npos;
        over_254 |= line.size() > 254;
        cp437 |= line.find('\xf8') != std::string::npos;
        percent |= line.find("%s") != std::string::npos;
    }
    EXPECT_TRUE(empty_line);
    EXPECT_TRUE(escape);
    EXPECT_TRUE(over_254);
    EXPECT_TRUE(cp437);
    EXPECT_TRUE(percent);
}

TEST(EmulatorPrinter, OptionsChooseTheMode) {
    struct Case {
        std::vector<std::string_view> args;
        bool ok;
        bool printer;
        bool show_page;
    };
    // clang-format off
    const Case cases[] = {
        {{}, true, false, false},
        {{"--printer"}, true, true, false},
        {{"--printer", "--send", "page.txt"}, true, true, false},
        {{"--show-page"}, true, false, true},
        {{"--printer=1"}, false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        kxemu::Options options;
        std::string error;
        EXPECT_EQ(kxemu::parse_options(c.args, options, error), c.ok) << error;
        if (!c.ok) continue;
        EXPECT_EQ(options.printer, c.printer);
        EXPECT_EQ(options.show_page, c.show_page);
    }
}

}  // namespace
