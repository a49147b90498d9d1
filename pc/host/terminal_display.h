// The console grid on the terminal through ncurses (wide-character build):
// one cell is one terminal cell, so the screen is (columns x 8) by
// (rows x 12) pixels as the terminal was when the graphics screen opened
// (80 x 24 when it reports no size). A terminal taller than a 640 x 480
// screen (40 rows) gives its last row to the status line; otherwise the
// status line goes to the terminal's title, which is restored at the end. The 16 BGI colours map to the
// terminal's (bright ones bold where it has only 8), code page 437 is shown
// as Unicode, and a terminal without colours counts as a 2-entry palette.
// Drawing is batched: refreshed before every wait and at most about 60
// times a second while the program is busy. The terminal is restored when
// the screen closes and at every end of the process.
#pragma once

#include <map>
#include <string>

#include "pc/graphics.h"
#include "pc/machine.h"

struct screen;

namespace pc::host {

class TerminalDisplay final : public Display {
public:
    static constexpr Micros refresh_interval_us = 16'667;
    // Rows of a 640 x 480 screen: a taller terminal keeps one for the status.
    static constexpr int full_console_rows = 40;

    explicit TerminalDisplay(Machine& machine);
    ~TerminalDisplay() override;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // True when the terminal named by TERM can be driven: its type is known
    // and it can place the cursor; otherwise why says which is missing.
    static bool terminal_fit(std::string& why);

    std::optional<ScreenMode> open() override;
    void close(const CellGrid& grid) override;
    void cells_drawn(const CellGrid& grid, int row, int col0, int col1) override;
    void area_cleared(const CellGrid& grid, const CellArea& area) override;
    void flush(const CellGrid& grid) override;

    // The terminal changed its size: repaint, clipped to the new size.
    void resized();
    // The process was stopped and continued: back to the full screen.
    void resumed();

private:
    void end_screen();
    void paint_cell(const CellGrid& grid, int col, int row);
    void repaint(const CellGrid& grid);
    void refresh_now();
    void schedule_refresh();
    short pair_for(int fg, int bg);
    void show_status();
    void write_title(const std::string& utf8);

    Machine& machine_;
    ::screen* screen_ = nullptr;
    bool exit_hook_added_ = false;
    bool dirty_ = false;
    bool colours_ = false;
    bool bright_colours_ = false;
    Micros last_refresh_us_ = 0;
    Machine::EventId refresh_event_ = 0;
    std::map<int, short> pairs_;
    short next_pair_ = 1;
    std::string reenter_;  // bytes that go back to the full screen after a stop
    int console_rows_ = 0;
    bool status_dirty_ = false;
    // How this terminal sets its title ("" for start: it has no title); the
    // title in use before ours is kept on the terminal's title stack.
    std::string title_start_;
    std::string title_end_;
    bool title_pushed_ = false;
};

}  // namespace pc::host
