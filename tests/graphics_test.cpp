// The graphics adapter's cell grid through the BGI calls, and the text
// display that writes it as lines when standard output is no terminal.
#include "pc/graphics.h"

#include <gtest/gtest.h>

#include "pc/bgi.h"
#include "support/test_support.h"

namespace {

namespace bgi = pc::bgi;

class GraphicsTest : public kxtest::MachineTest {
protected:
    void use_text_display() {
        machine().set_graphics(std::make_unique<pc::Graphics>(
            std::make_unique<pc::TextDisplay>([this](std::string_view s) { text_.append(s); })));
    }
    void open() {
        int driver = bgi::DETECT;
        int mode = 0;
        bgi::initgraph(&driver, &mode, "BGI");
        ASSERT_EQ(driver, bgi::VGA);
    }
    void clear_window(int colour) {
        const std::int16_t outline[] = {639, 479, 0, 479, 0, 0, 639, 0, 639, 479};
        bgi::setviewport(0, 0, 639, 479, 1);
        bgi::setfillstyle(bgi::SOLID_FILL, colour);
        bgi::fillpoly(5, outline);
    }
    const pc::CellGrid& grid() { return *machine().graphics().grid(); }

    std::string text_;
};

TEST_F(GraphicsTest, CellsFromPixelsViewportAndClipping) {
    open();
    EXPECT_EQ(bgi::getmaxx(), 639);
    EXPECT_EQ(bgi::getmaxy(), 479);
    EXPECT_EQ(bgi::getpalettesize(), 16);
    clear_window(bgi::GREEN);
    bgi::setcolor(bgi::RED);
    bgi::outtextxy(3, 3, "ab");
    bgi::outtextxy(627, 459, "z");
    EXPECT_EQ(grid().row_text(0), "ab");
    EXPECT_EQ(grid().at(78, 38), (pc::Cell{'z', bgi::RED, bgi::GREEN}));
    // Relative to the viewport, and nothing outside it with clipping on.
    bgi::setviewport(80, 24, 159, 47, 1);
    bgi::outtextxy(0, 0, "0123456789X");
    EXPECT_EQ(grid().row_text(2), std::string(10, ' ') + "0123456789");
    bgi::outtextxy(0, 24, "y");
    EXPECT_EQ(grid().row_text(4), "");
    // Colours above 15 are kept as set.
    bgi::setcolor(16);
    EXPECT_EQ(bgi::getcolor(), 16);
    bgi::closegraph();
    EXPECT_EQ(machine().graphics().grid(), nullptr);
}

TEST_F(GraphicsTest, TextDisplayWritesRowsAsLines) {
    use_text_display();
    open();
    clear_window(bgi::GREEN);  // an empty screen: no form feed
    bgi::outtextxy(3, 3, "ab");
    bgi::outtextxy(27, 3, "c");     // a gap of one cell
    bgi::outtextxy(3, 27, "\x84");  // row 2: an empty line between
    EXPECT_EQ(text_, "ab c\n\n");
    // Before a wait the partial row goes out, the rest follows on it.
    machine().halt();
    EXPECT_EQ(text_, "ab c\n\n\xc3\xa4");
    bgi::outtextxy(11, 27, "d");
    clear_window(bgi::GREEN);
    EXPECT_EQ(text_,
              "ab c\n\n\xc3\xa4"
              "d\n\f");
    bgi::outtextxy(3, 3, "e");
    bgi::closegraph();
    EXPECT_EQ(text_,
              "ab c\n\n\xc3\xa4"
              "d\n\fe\n");
}

TEST_F(GraphicsTest, UnavailableDisplayIsNotDetected) {
    machine().set_graphics(
        std::make_unique<pc::Graphics>(std::make_unique<pc::MemoryDisplay>(pc::ScreenMode{640, 480, 16}, false)));
    int driver = bgi::DETECT;
    int mode = 0;
    bgi::initgraph(&driver, &mode, "BGI");
    EXPECT_EQ(driver, bgi::grNotDetected);
    EXPECT_EQ(bgi::graphresult(), bgi::grNotDetected);
    EXPECT_EQ(machine().graphics().grid(), nullptr);
}

}  // namespace
