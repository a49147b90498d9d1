// The screen as text (--screens): glyphs as the terminal draws code page
// 437, the colours as shown, the status line and the key.
#include "pc/host/screen_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(ScreenDump, CellsColoursStatusAndKey) {
    pc::CellGrid grid(4, 2);
    grid.at(0, 0) = {'A', 14, 1};
    grid.at(1, 0) = {0xB3, 15 + 16, 2};  // a colour above 15 is shown as colour & 15
    grid.at(2, 0) = {0x00, 7, 2};        // a zero byte draws nothing
    grid.at(3, 0) = {0x01, 12, 4};       // control codes draw their symbols
    grid.at(0, 1) = {0x84, 15, 0};

    // A control code in the status line (from a file name) draws its symbol.
    EXPECT_EQ(pc::host::screen_text(grid, "COM1 /dev/ttyUSB0 \xB3 BRV \n.DAT", 0x2D00),
              "screen 4 2 key 2D00 Alt+X\n"
              "status COM1 /dev/ttyUSB0 \u2502 BRV \u25D9.DAT\n"
              "A\u2502 \u263A\tEF7C\t1224\n"
              "\u00E4   \tFFFF\t0000\n");
    EXPECT_EQ(pc::host::screen_text(pc::CellGrid(1, 1), "", 0x011B), "screen 1 1 key 011B Esc\nstatus \n \tF\t0\n");
}

TEST(ScreenDump, EveryKeyWithAScreenAppendsIt) {
    char folder[] = "/tmp/screen_dump_test.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/screens.txt";
    std::string error;
    auto dump = pc::host::ScreenDump::create(path, error);
    ASSERT_TRUE(dump) << error;
    pc::CellGrid grid(2, 1);
    dump->key_taken(nullptr, "", 0x1F00);  // before the screen opened: nothing
    dump->key_taken(&grid, "", 0x2000);
    grid.at(0, 0).ch = 'x';
    dump->key_taken(&grid, "", 0x2D00);

    // On the disk at once, before the dump ends.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "screen 2 1 key 2000 Alt+D\nstatus \n  \tFF\t00\nscreen 2 1 key 2D00 Alt+X\nstatus \nx \tFF\t00\n");
    dump.reset();
    std::remove(path.c_str());
    ::rmdir(folder);

    EXPECT_FALSE(pc::host::ScreenDump::create(std::string(folder) + "/gone/screens.txt", error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
