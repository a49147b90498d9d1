// The console grid on the Windows console: a screen buffer of its own made
// active while the screen is open, so the user's buffer and its contents
// come back at the end. One cell is one console cell, so the screen is
// (columns x 8) by (rows x 12) pixels as the console window was when the
// graphics screen opened. A window taller than a 640 x 480 screen (40
// rows) gives its last row to the status line, in reverse video; otherwise
// the status line goes to the console's title, which is restored at the
// end. The 16 BGI colours are the console's 16 attributes (the same
// order), code page 437 is shown as Unicode. Drawing is batched: written
// before every wait and at most about 60 times a second while the program
// is busy (batched_display.h). The cursor is hidden while the screen is open. The console is
// given back when the screen closes and at every end of the process.
#pragma once

#include <string>
#include <vector>

#include "pc/host/batched_display.h"

namespace pc::host {

class ConsoleDisplay final : public BatchedDisplay {
public:
    explicit ConsoleDisplay(Machine& machine);
    ~ConsoleDisplay() override;
    ConsoleDisplay(const ConsoleDisplay&) = delete;
    ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

    // True when standard output is a console this display can draw on;
    // otherwise why says what is missing.
    static bool console_fit(std::string& why);

    std::optional<ScreenMode> open() override;
    void close(const CellGrid& grid) override;

    // The console window changed its size: repaint, clipped to the new size.
    void resized();

private:
    struct Cell16 {
        wchar_t ch;
        unsigned short attributes;
    };

    bool screen_open() const override { return buffer_ != nullptr; }
    int screen_rows() const override { return down_; }
    void end_screen() override;
    void paint_cell(const CellGrid& grid, int col, int row) override;
    void show_status_row(const std::string& text) override;
    void draw() override;
    void show_status_title(const std::string& text) override;
    // Every cell blank and still to be written.
    void blank_picture();
    void fit_buffer();
    void put(int col, int row, Cell16 cell);
    void write_title(const std::wstring& title);

    void* buffer_ = nullptr;    // our screen buffer (HANDLE)
    void* original_ = nullptr;  // the buffer active before (HANDLE)
    // What the window shows now, and the rows and columns not yet written.
    int across_ = 0;
    int down_ = 0;
    std::vector<Cell16> shown_;
    int dirty_row0_ = 0;
    int dirty_row1_ = -1;
    int dirty_col0_ = 0;
    int dirty_col1_ = -1;
    std::wstring original_title_;
    bool title_set_ = false;
};

}  // namespace pc::host
