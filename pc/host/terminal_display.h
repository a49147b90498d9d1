// The console grid on the terminal through ncurses (wide-character build):
// one cell is one terminal cell, so the screen is (columns x 8) by
// (rows x 12) pixels as the terminal was when the graphics screen opened
// (80 x 24 when it reports no size). A terminal taller than a 640 x 480
// screen (40 rows) gives its last row to the status line; otherwise the
// status line goes to the terminal's title, which is restored at the end. The 16 BGI colours map to the
// terminal's (bright ones bold where it has only 8), code page 437 is shown
// as Unicode, and a terminal without colours counts as a 2-entry palette.
// Drawing is batched: refreshed at most about 60 times a second, the first
// change after a quiet spell at once (batched_display.h). The
// terminal is restored when the screen closes and at every end of the
// process.
#pragma once

#include <map>
#include <string>

#include "pc/host/batched_display.h"

struct screen;

namespace pc::host {

class TerminalDisplay final : public BatchedDisplay {
public:
    explicit TerminalDisplay(Machine& machine);
    ~TerminalDisplay() override;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // True when the terminal named by TERM can be driven: its type is known
    // and it can place the cursor; otherwise why says which is missing.
    static bool terminal_fit(std::string& why);

    std::optional<ScreenMode> open() override;
    void close(const CellGrid& grid) override;

    // The terminal changed its size: repaint, clipped to the new size.
    void resized();
    // The process was stopped and continued: back to the full screen.
    void resumed();

private:
    bool screen_open() const override { return screen_ != nullptr; }
    int screen_rows() const override;
    void end_screen() override;
    void clear_picture() override;
    void paint_cell(const CellGrid& grid, int col, int row) override;
    // One cell into ncurses' picture, its foreground fg.
    void put_cell(int col, int row, const Cell& cell, int fg);
    void show_status_row(const std::string& text) override;
    void draw() override;
    void show_status_title(const std::string& text) override;
    short pair_for(int fg, int bg);
    void write_title(const std::string& utf8);

    ::screen* screen_ = nullptr;
    bool colours_ = false;
    bool bright_colours_ = false;
    std::map<int, short> pairs_;
    short next_pair_ = 1;
    std::string reenter_;  // bytes that go back to the full screen after a stop
    // How this terminal sets its title ("" for start: it has no title); the
    // title in use before ours is kept on the terminal's title stack.
    std::string title_start_;
    std::string title_end_;
    bool title_pushed_ = false;
};

}  // namespace pc::host
