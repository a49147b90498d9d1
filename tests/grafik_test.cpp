// The graphics text console on the in-memory 640 x 480 display: layout,
// wrap, clear-and-restart, colours from the profile, the character table,
// the start-up and end of the window, and console printing through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "funktion.h"
#include "grafik.h"
#include "pc/bgi.h"
#include "pc/bios_keys.h"
#include "pc/graphics.h"
#include "support/test_support.h"

namespace {

namespace bios_key = pc::bios_key;

// Drives the program's text window against a display held in memory and checks where characters
// land, in which colours, and how often the window was cleared. Fenster writes the profile,
// installs the display and makes the window, whose constructor opens the graphics. A test then
// prints through the window or through gprintf and reads the result back from the cell grid. The
// character in column c and row r is drawn at x = 3 + 8c and y = 3 + 12r, so 640 x 480 pixels give
// 80 x 40 cells. Output made while no window exists is looked for on the text screen.
class GrafikTest : public kxtest::MachineTest {
protected:
    // The name must be set before a window is made, since the constructor takes its colours and
    // the driver directory from this profile.
    GrafikTest() { std::snprintf(szProgrammIniName, sizeof szProgrammIniName, "kxmodul.ini"); }

    // Makes the program window on a fresh in-memory display.
    kxDOSGrafik* Fenster(const std::string& profile = "", pc::ScreenMode mode = {640, 480, 16}) {
        // The text given follows the [Verzeichnisse] line, so a key without a heading lands in
        // that section; colour settings have to bring their own heading.
        write_file("kxmodul.ini", "[Verzeichnisse]\n" + profile + "\n");
        auto display = std::make_unique<pc::MemoryDisplay>(mode);
        // Taken before the move, because the Graphics object owns the display afterwards. The
        // pointer is good only while that object stays installed; a second call of Fenster
        // replaces both.
        display_ = display.get();
        machine().set_graphics(std::make_unique<pc::Graphics>(std::move(display)));
        // The caller gets a bare pointer and cannot simply delete it to tidy up: the destructor
        // ends the program.
        return new kxDOSGrafik;
    }
    // The grid is null once the graphics are closed, so this and the two helpers below work only
    // while a window is open.
    const pc::CellGrid& grid() { return *machine().graphics().grid(); }
    std::string row(int r) { return grid().row_text(r); }
    const pc::Cell& cell(int col, int r) { return grid().at(col, r); }
    std::size_t clears() const { return display_->clears().size(); }

    pc::MemoryDisplay* display_ = nullptr;
};

TEST_F(GrafikTest, StartUpOpensWhiteOnGreenWindow) {
    kxDOSGrafik* pFenster = Fenster();
    EXPECT_NE(screen().find("BGI-Init\nBGI-Verzeichnis: BGI\n"), std::string::npos) << screen();
    // The first ">" with a line feed must sit in the two characters right before BGI-Init, so
    // nothing may come between the directory line and the start-up message.
    EXPECT_EQ(screen().find(">\n"), screen().find("BGI-Init") - 2) << "the directory line comes first";
    EXPECT_EQ(pkxProgrammFenster, pFenster);
    EXPECT_EQ(kxDOSGrafik::pFirstGrafik, pFenster);
    EXPECT_EQ(wFarbZahl, 16);
    EXPECT_EQ(pFenster->wTextFarbe, 15);
    EXPECT_EQ(pFenster->wBildschirmFarbe, 2);
    EXPECT_EQ(pFenster->wRechts, 639);
    EXPECT_EQ(pFenster->wUnten, 479);
    EXPECT_EQ(pFenster->wCursorX, 3);
    EXPECT_EQ(pFenster->wCursorY, 3);
    // The constructor's own clear is the first one. Later tests therefore expect 1 for "not
    // cleared since" and 2 after one more clear.
    ASSERT_EQ(clears(), 1u);
    const pc::CellArea& area = display_->clears()[0];
    EXPECT_EQ(area.col0, 0);
    EXPECT_EQ(area.row0, 0);
    EXPECT_EQ(area.col1, 79);
    EXPECT_EQ(area.row1, 39);
    EXPECT_EQ(cell(79, 39).bg, 2);
    EXPECT_EQ(pc::bgi::getcolor(), 15);
    pFenster->Print("Hallo");
    EXPECT_EQ(row(0), "Hallo");
    EXPECT_EQ(cell(0, 0), (pc::Cell{'H', 15, 2}));
}

TEST_F(GrafikTest, SeventyNineCharactersALineTheEightiethWraps) {
    kxDOSGrafik* pFenster = Fenster();
    pFenster->Print("%s", std::string(79, 'a').c_str());
    EXPECT_EQ(row(0), std::string(79, 'a'));
    // The cursor is now at 3 + 632 = 635. Another cell of 8 pixels would run past 639, but the
    // wrap waits until the next character is printed.
    EXPECT_EQ(pFenster->wCursorX, 3 + 79 * 8);
    pFenster->Print("b");
    EXPECT_EQ(row(0), std::string(79, 'a'));
    EXPECT_EQ(row(1), "b");
    // One line down is 3 + 12 = 15; the b already printed there puts x at 3 + 8 = 11.
    EXPECT_EQ(pFenster->wCursorY, 15);
    EXPECT_EQ(pFenster->wCursorX, 11);
}

TEST_F(GrafikTest, ThirtyNineLinesThenClearAndRestartAtTheTop) {
    kxDOSGrafik* pFenster = Fenster();
    for (int i = 0; i < 39; ++i) pFenster->Print("Z%02d\n", i);
    EXPECT_EQ(row(0), "Z00");
    EXPECT_EQ(row(38), "Z38");
    EXPECT_EQ(row(39), "");
    // The line feed on the last line moved below the bottom without a clear.
    EXPECT_EQ(pFenster->wCursorY, 3 + 39 * 12);
    // At y = 471 a line of 12 pixels no longer fits above 479. The clear is still put off until a
    // visible character has to be drawn, so the full page stays on show.
    EXPECT_EQ(clears(), 1u);
    // Spaces and line feeds alone never clear.
    pFenster->Print("   \n  \n");
    EXPECT_EQ(clears(), 1u);
    EXPECT_EQ(row(38), "Z38");
    pFenster->Print("X");
    EXPECT_EQ(clears(), 2u);
    EXPECT_EQ(row(0), "X");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(38), "");
    EXPECT_EQ(pFenster->wCursorY, 3);
}

TEST_F(GrafikTest, RedKeptAcrossAClearAndBackToTheTextColour) {
    kxDOSGrafik* pFenster = Fenster();
    pFenster->TextFarbe(4);
    // Fills rows 0 to 38, so that the next visible character is the one that forces the clear.
    for (int i = 0; i < 39; ++i) pFenster->Print("r\n");
    EXPECT_EQ(cell(0, 38).fg, 4);
    pFenster->Print("s");  // clears the window first
    EXPECT_EQ(clears(), 2u);
    // The clear paints the background in 2 but must not put the drawing colour back to 15.
    EXPECT_EQ(cell(0, 0), (pc::Cell{'s', 4, 2}));
    // The value -2 selects the window's own wTextFarbe again, here 15.
    pFenster->TextFarbe(-2);
    pFenster->Print("w");
    EXPECT_EQ(cell(1, 0), (pc::Cell{'w', 15, 2}));
}

TEST_F(GrafikTest, CharacterTable) {
    kxDOSGrafik* pFenster = Fenster();
    const struct {
        unsigned char code;
        // Unsigned, so that 0x84 is compared as 132 and not as a negative char.
        unsigned char drawn;
    } cases[] = {{0x09, '.'}, {0x1B, '.'}, {0xE4, '.'}, {0x7F, '.'}, {0x84, 0x84}, {0xF8, 0xF8}};
    int col = 0;
    for (const auto& c : cases) {
        pFenster->PutChar(static_cast<char>(c.code));
        EXPECT_EQ(cell(col++, 0).ch, c.drawn) << "code " << int(c.code);
    }
    // Every code: the printable ASCII range and ten more as themselves,
    // line feed, carriage return and space move only, the rest ".".
    const std::string own = "\x81\x84\x8E\x94\x99\x9A\xB3\xC4\xE1\xF8";
    for (int code = 0; code < 256; ++code) {
        // These three draw nothing, so there would be no character in the cell to compare.
        if (code == 0x0A || code == 0x0D || code == 0x20) continue;
        // Back to the first cell, so that each code is drawn at (0, 0) and can be read there.
        pFenster->StandardSetzen();
        pFenster->PutChar(static_cast<char>(code));
        const bool bSelbst = (code >= 0x21 && code <= 0x7E) || own.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ(cell(0, 0).ch, bSelbst ? code : '.') << "code " << code;
    }
    pFenster->StandardSetzen();
    pFenster->Print("a b\r\nc");
    // The first loop drew six cells in this row. They must be gone by now, or the last three would
    // follow the b.
    EXPECT_EQ(row(0), "a b");
    EXPECT_EQ(row(1), "c");
}

TEST_F(GrafikTest, ColoursFromTheProfile) {
    const struct {
        const char* name;
        std::string profile;
        pc::ScreenMode mode;
        // The 16 colours are 0 to 15. An unknown name such as PINK ends the search one past them
        // and gives 16, which is kept as it is.
        WORD text;
        WORD background;
    } cases[] = {
        {"names without letter case",
         "[Bildschirm-Einstellung]\nTextFarbe=yellow\nBildschirmFarbe=Blue\n",
         {640, 480, 16},
         14,
         1},
        {"empty values give the defaults", "[Bildschirm-Einstellung]\nTextFarbe=\n", {640, 480, 16}, 15, 2},
        {"unknown name runs past the table", "[Bildschirm-Einstellung]\nTextFarbe=PINK\n", {640, 480, 16}, 16, 2},
        {"two-entry palette: white on black",
         "[Bildschirm-Einstellung]\nTextFarbe=yellow\nBildschirmFarbe=blue\n",
         {640, 480, 2},
         15,
         0},
    };
    for (const auto& c : cases) {
        kxDOSGrafik* pFenster = Fenster(c.profile, c.mode);
        EXPECT_EQ(pFenster->wTextFarbe, c.text) << c.name;
        EXPECT_EQ(pFenster->wBildschirmFarbe, c.background) << c.name;
        // Drawing in that colour works; the grid keeps it as set.
        pFenster->Print("x");
        EXPECT_EQ(cell(0, 0), (pc::Cell{'x', c.text, c.background})) << c.name;
        // Drop the window without ending the process, for the next case.
        pc::bgi::closegraph();
        kxDOSGrafik::pFirstGrafik = kxDOSGrafik::pLastGrafik = nullptr;
        pkxProgrammFenster = nullptr;
        ::operator delete(pFenster);
    }
}

TEST_F(GrafikTest, DestroyingTheWindowEndsTheProgramWithTheTextScreenBack) {
    kxDOSGrafik* pFenster = Fenster();
    // Empties the text screen, so that the search further down cannot match text from the
    // start-up.
    clear_screen();
    EXPECT_EQ(kxtest::expect_process_exit([&] { delete pFenster; }), 0);
    EXPECT_EQ(pkxProgrammFenster, nullptr);
    EXPECT_EQ(kxDOSGrafik::pFirstGrafik, nullptr);
    EXPECT_EQ(display_->closes(), 1);
    EXPECT_FALSE(machine().graphics().is_open());
    // The end's own messages went to the text screen.
    EXPECT_NE(screen().find("nicht gefunden"), std::string::npos) << screen();
    // With pkxProgrammFenster null again, gprintf has to go to the text screen.
    gprintf("danach %d\n", 1);
    EXPECT_NE(screen().find("danach 1\n"), std::string::npos);
}

TEST_F(GrafikTest, GraphicsErrorShowsTheMessageWaitsForAKeyAndEnds) {
    write_file("kxmodul.ini", "[Verzeichnisse]\nGraphik-Verzeichnis=C:\\TREIBER\n");
    // The false makes the display unavailable, so that opening the graphics fails with -2.
    auto display = std::make_unique<pc::MemoryDisplay>(pc::ScreenMode{640, 480, 16}, false);
    machine().set_graphics(std::make_unique<pc::Graphics>(std::move(display)));
    // Queued beforehand, because the constructor waits for a key after its message and only then
    // ends the program.
    press_keys({bios_key::enter});
    EXPECT_EQ(kxtest::expect_process_exit([] { new kxDOSGrafik; }), pc::exit_status::fatal_error);
    EXPECT_NE(screen().find("BGI-Verzeichnis: C:\\TREIBER\n\n\nGraphikfehler: -2 (C:\\TREIBER)\n"), std::string::npos)
        << screen();
    // 0x81 is the u umlaut of code page 437. The literal is split because a hex escape takes in
    // all hex digits that follow, and the c of the word would count as one.
    EXPECT_NE(screen().find("Dr\x81"
                            "cken Sie eine beliebige Taste!"),
              std::string::npos)
        << screen();
    EXPECT_EQ(pkxProgrammFenster, nullptr);
    EXPECT_EQ(machine().speaker().tones().size(), 1u) << "the key was read";
}

TEST_F(GrafikTest, ConsolePrintingThroughTheWindow) {
    kxDOSGrafik* pFenster = Fenster();
    // The percent sign arrives as data. Once gprintf has formatted the text, the window must not
    // read it as a format a second time.
    gprintf("%s", "Datei 100%");
    EXPECT_EQ(row(0), "Datei 100%");
    const WORD wX = pFenster->wCursorX;
    gputchar('\0');
    EXPECT_EQ(pFenster->wCursorX, wX);
    EXPECT_EQ(row(0), "Datei 100%");
    // A line feed alone also returns to the left edge: x goes back to 3 and y from 3 to 15.
    gputchar('\n');
    EXPECT_EQ(pFenster->wCursorX, 3);
    EXPECT_EQ(pFenster->wCursorY, 15);
    gputchar('z');
    EXPECT_EQ(row(1), "z");
    EXPECT_EQ(screen().find("100%"), std::string::npos) << "nothing went to the text screen";
}

}  // namespace
