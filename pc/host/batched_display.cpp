// Batched drawing and the status line's place, for both hosts' displays.
#include "pc/host/batched_display.h"

#include <algorithm>

#include "pc/cp437.h"
#include "pc/host/printable.h"

namespace pc::host {

std::string status_title_text(std::string_view cp437_text) {
    std::string utf8;
    utf8.reserve(cp437_text.size());
    for (const unsigned char byte : cp437_text) append_utf8(utf8, cp437_glyph(byte));
    return printable(utf8);
}

int BatchedDisplay::screen_started(int screen_rows) {
    console_rows_ = screen_rows > full_console_rows ? screen_rows - 1 : screen_rows;
    if (!exit_hook_added_) {
        exit_hook_added_ = true;
        machine_.add_exit_hook([this] { end_screen(); });
    }
    machine_.status_line().set_on_change([this] {
        status_dirty_ = true;
        arm_refresh();
    });
    status_dirty_ = true;
    return console_rows_;
}

void BatchedDisplay::screen_ending() {
    if (refresh_event_ != 0) {
        machine_.cancel(refresh_event_);
        refresh_event_ = 0;
    }
    machine_.status_line().set_on_change(nullptr);
}

void BatchedDisplay::cells_drawn(const CellGrid& grid, int row, int col0, int col1) {
    if (!screen_open()) return;
    for (int col = col0; col < col1; ++col) paint_cell(grid, col, row);
    schedule_refresh();
}

void BatchedDisplay::area_cleared(const CellGrid& grid, const CellArea& area) {
    if (!screen_open()) return;
    for (int row = area.row0; row <= area.row1; ++row) {
        for (int col = area.col0; col <= area.col1; ++col) paint_cell(grid, col, row);
    }
    schedule_refresh();
}

void BatchedDisplay::flush(const CellGrid& /*grid*/) {
    // Before a wait: the first change after a quiet spell shows at once; a
    // change within the interval of the last refresh waits until it is due
    // and is then shown at the next wait, which bytes streaming in bring
    // every few milliseconds. Only when nothing comes does the refresh
    // event end the wait, a little after the change was due. Bytes at line
    // rate thus cost one refresh an interval, not one each, and no wake-up
    // of its own.
    const Micros due = due_us();
    if (due == never) return;
    if (machine_.now_us() >= due) {
        refresh(false);
    } else {
        arm_refresh();
    }
}

void BatchedDisplay::schedule_refresh() {
    dirty_ = true;
    arm_refresh();
}

Micros BatchedDisplay::due_us() const {
    Micros due = never;
    if (!screen_open()) return due;
    const bool title = status_dirty_ && status_in_title(screen_rows());
    if (dirty_ || (status_dirty_ && !title)) due = last_refresh_us_ + refresh_interval_us;
    if (title) due = std::min(due, last_title_us_ + title_interval_us);
    return due;
}

void BatchedDisplay::arm_refresh() {
    const Micros due = due_us();
    if (due == never) return;
    const Micros at = std::max(machine_.now_us(), due + refresh_grace_us);
    if (refresh_event_ != 0) {
        if (refresh_at_ <= at) return;
        machine_.cancel(refresh_event_);
    }
    refresh_at_ = at;
    refresh_event_ = machine_.schedule_at(at, [this] {
        refresh_event_ = 0;
        refresh(false);
    });
}

void BatchedDisplay::refresh_now() { refresh(true); }

void BatchedDisplay::refresh(bool everything) {
    // A refresh made now leaves no later one to wake the machine for.
    if (refresh_event_ != 0) {
        machine_.cancel(refresh_event_);
        refresh_event_ = 0;
    }
    if (!screen_open()) return;
    const Micros now = machine_.now_us();
    const bool title = status_in_title(screen_rows());
    const bool row_dirty = status_dirty_ && !title;
    if ((dirty_ || row_dirty) && (everything || now - last_refresh_us_ >= refresh_interval_us)) {
        if (row_dirty) {
            show_status_row(machine_.status_line().text());
            status_dirty_ = false;
        }
        draw();
        dirty_ = false;
        last_refresh_us_ = now;
    }
    if (status_dirty_ && title && (everything || now - last_title_us_ >= title_interval_us)) {
        show_status_title(machine_.status_line().text());
        status_dirty_ = false;
        last_title_us_ = now;
    }
    arm_refresh();  // a title change before its time
}

void BatchedDisplay::repaint(const CellGrid& grid, int columns, int rows) {
    clear_picture();
    for (int row = 0; row < std::min(grid.rows(), rows); ++row) {
        for (int col = 0; col < std::min(grid.columns(), columns); ++col) paint_cell(grid, col, row);
    }
    dirty_ = true;
    status_dirty_ = true;
    refresh_now();
}

}  // namespace pc::host
