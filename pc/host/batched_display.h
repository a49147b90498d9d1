// What the terminal's and the Windows console's displays share: the
// program's cells are painted at once into the display's own picture of
// the screen and brought to the screen in one batch, at most about 60 times
// a second: at the next wait once the last refresh is older than that (a
// byte after a quiet line shows at once, a stream of bytes once an
// interval), and when nothing more comes by the refresh's own deadline,
// which ends the wait (the last change of a stream is shown too). The
// status line goes on the row below the console when the screen is taller
// than a 640 x 480 screen (40 rows), else into the screen's title, which
// changes at most four times a second.
#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "pc/graphics.h"
#include "pc/machine.h"

namespace pc::host {

// The status line's code page 437 text as a title carries it: each byte as
// the glyph the status row draws, in UTF-8, made printable (a name in the
// line can neither end the title nor steer the terminal).
std::string status_title_text(std::string_view cp437_text);

class BatchedDisplay : public Display {
public:
    static constexpr Micros refresh_interval_us = 16'667;
    // How long a due refresh waits for a wake-up it can share (the next
    // byte) before its own event wakes the machine for it.
    static constexpr Micros refresh_grace_us = 8'000;
    // A status line in the title changes at most four times a second: it
    // counts every byte stored, and each title costs the terminal (and the
    // window manager) far more than the cells it shows.
    static constexpr Micros title_interval_us = 250'000;
    // Rows of a 640 x 480 screen: a taller one keeps one for the status.
    static constexpr int full_console_rows = 40;

    void cells_drawn(const CellGrid& grid, int row, int col0, int col1) override;
    void area_cleared(const CellGrid& grid, const CellArea& area) override;
    void flush(const CellGrid& grid) override;

protected:
    explicit BatchedDisplay(Machine& machine) : machine_(machine) {}

    // The screen is open with this many rows: the console's rows from it,
    // the status line's hook, the end of the screen at any end of the
    // process. Returns the console's rows.
    int screen_started(int screen_rows);
    // Before the screen ends: no more refreshes, no more status changes.
    void screen_ending();
    // Whether the status line goes to the title at this screen size.
    bool status_in_title(int screen_rows) const { return screen_rows <= console_rows_; }
    // Everything again, at once (after a size change).
    void repaint(const CellGrid& grid, int columns, int rows);
    // Everything pending, at once.
    void refresh_now();
    // Cells changed: a refresh at the next wait or by the deadline.
    void schedule_refresh();
    // For a destructor while the machine may be half gone: its event queue
    // is not touched.
    void forget_refresh() { refresh_event_ = 0; }

    virtual bool screen_open() const = 0;
    virtual int screen_rows() const = 0;
    virtual void end_screen() = 0;
    virtual void clear_picture() {}
    virtual void paint_cell(const CellGrid& grid, int col, int row) = 0;
    // The status line's code page 437 text on the row below the console.
    virtual void show_status_row(const std::string& text) = 0;
    // The picture's changes to the screen.
    virtual void draw() = 0;
    virtual void show_status_title(const std::string& text) = 0;

    Machine& machine_;
    int console_rows_ = 0;
    bool dirty_ = false;
    bool status_dirty_ = false;

private:
    static constexpr Micros never = std::numeric_limits<Micros>::max();
    static constexpr Micros long_ago = std::numeric_limits<Micros>::min() / 2;

    // When the pending changes are due (never when none are): the cells
    // and the status row a refresh interval after the last refresh, the
    // title a title interval after the last title.
    Micros due_us() const;
    // The refresh event a grace after that time, unless one comes sooner.
    void arm_refresh();
    // What is due (everything: all that is pending), then the event for
    // what is left.
    void refresh(bool everything);

    bool exit_hook_added_ = false;
    Micros last_refresh_us_ = long_ago;  // the first change shows at once
    Micros last_title_us_ = long_ago;
    Micros refresh_at_ = 0;
    Machine::EventId refresh_event_ = 0;
};

}  // namespace pc::host
