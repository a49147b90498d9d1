// The cell grid behind the BGI calls, and the memory and text displays.
#include "pc/graphics.h"

#include <algorithm>

#include "pc/cp437.h"

namespace pc {

std::string CellGrid::row_text(int row) const {
    std::string text;
    for (int col = 0; col < columns_; ++col) text.push_back(static_cast<char>(at(col, row).ch));
    // In a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

Graphics::Graphics(std::unique_ptr<Display> display) : display_(std::move(display)) {}

Graphics::~Graphics() = default;

int Graphics::open() {
    if (grid_) return result_ = driver_vga;
    const auto mode = display_->open();
    if (!mode) return result_ = error_not_detected;
    // max_x() and max_y() compute from mode_, so it must be set before the viewport below is.
    mode_ = *mode;
    grid_ = std::make_unique<CellGrid>(mode_.width_px / cell_width_px, mode_.height_px / cell_height_px);
    // The state initgraph leaves: white, solid fill, whole-screen viewport.
    color_ = 15;
    fill_pattern_ = 1;
    fill_color_ = color_;
    justify_h_ = 0;
    justify_v_ = 2;
    set_viewport(0, 0, max_x(), max_y(), true);
    result_ = 0;
    return driver_vga;
}

void Graphics::close() {
    if (!grid_) return;
    // The display gets the grid once more before it is freed, because TextDisplay still reads its
    // unfinished row from it.
    display_->close(*grid_);
    grid_.reset();
}

int Graphics::max_x() const { return mode_.width_px - 1; }

int Graphics::max_y() const { return mode_.height_px - 1; }

void Graphics::set_text_justify(int horizontal, int vertical) {
    justify_h_ = horizontal;
    justify_v_ = vertical;
}

void Graphics::set_viewport(int left, int top, int right, int bottom, bool clip) {
    view_left_ = left;
    view_top_ = top;
    view_right_ = right;
    view_bottom_ = bottom;
    view_clip_ = clip;
}

void Graphics::set_fill_style(int pattern, int color) {
    fill_pattern_ = pattern;
    fill_color_ = color;
}

// Clears the bounding box of the points, not the polygon's outline. xy holds x and y in turn,
// relative to the viewport's corner.
void Graphics::fill_poly(int points, const std::int16_t* xy) {
    if (!grid_ || points <= 0 || xy == nullptr) return;
    int x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
    for (int i = 1; i < points; ++i) {
        x0 = std::min<int>(x0, xy[2 * i]);
        x1 = std::max<int>(x1, xy[2 * i]);
        y0 = std::min<int>(y0, xy[2 * i + 1]);
        y1 = std::max<int>(y1, xy[2 * i + 1]);
    }
    x0 += view_left_;
    x1 += view_left_;
    y0 += view_top_;
    y1 += view_top_;
    if (view_clip_) {
        x0 = std::max(x0, view_left_);
        y0 = std::max(y0, view_top_);
        x1 = std::min(x1, view_right_);
        y1 = std::min(y1, view_bottom_);
    }
    // Needed with clipping off too, and for a viewport reaching past the screen: the cell loop
    // below indexes the grid without a check.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, grid_->columns() * cell_width_px - 1);
    y1 = std::min(y1, grid_->rows() * cell_height_px - 1);
    if (x0 > x1 || y0 > y1) return;
    // A cell touched by a single pixel is cleared whole: with cells 8 pixels wide, x from 4 to 17
    // would cover columns 0 to 2.
    const CellArea area{x0 / cell_width_px, y0 / cell_height_px, x1 / cell_width_px, y1 / cell_height_px};
    // The empty pattern fills with the background, palette entry 0.
    const int fill = fill_pattern_ == 0 ? 0 : fill_color_;
    // Must precede the overwriting, since TextDisplay writes out its pending text from the cells
    // about to be blanked.
    display_->before_clear(*grid_, area);
    for (int row = area.row0; row <= area.row1; ++row) {
        for (int col = area.col0; col <= area.col1; ++col) grid_->at(col, row) = Cell{' ', color_, fill};
    }
    display_->area_cleared(*grid_, area);
}

void Graphics::out_text_xy(int x, int y, std::string_view text) {
    if (!grid_) return;
    // Left/top justification: the text's top-left corner is at (x, y).
    const int row_px = view_top_ + y;
    if (view_clip_ && (y < 0 || row_px > view_bottom_)) return;
    const int row = row_px / cell_height_px;
    int first = -1;
    int end = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int rel_x = x + static_cast<int>(i) * cell_width_px;
        const int col_px = view_left_ + rel_x;
        if (view_clip_ && (rel_x < 0 || col_px > view_right_)) continue;
        const int col = col_px / cell_width_px;
        // The pixel values are tested for being negative because division rounds toward zero: with
        // a width of 8, -3 / 8 is 0 and would land in column 0. A character outside is skipped and
        // the rest still drawn.
        if (col_px < 0 || row_px < 0 || !grid_->contains(col, row)) continue;
        Cell& cell = grid_->at(col, row);
        cell.ch = static_cast<unsigned char>(text[i]);
        cell.fg = color_;
        if (first < 0) first = col;
        end = col + 1;
    }
    if (first >= 0) display_->cells_drawn(*grid_, row, first, end);
}

void Graphics::flush() {
    if (grid_) display_->flush(*grid_);
}

std::optional<ScreenMode> MemoryDisplay::open() {
    if (!available_) return std::nullopt;
    ++opens_;
    return mode_;
}

// Writes columns col0 up to but not including col1 of row_, as the grid holds them now.
void TextDisplay::write_cells(const CellGrid& grid, int col0, int col1) {
    std::string out;
    for (int col = col0; col < col1; ++col) append_utf8(out, cp437_glyph(grid.at(col, row_).ch));
    if (!out.empty()) sink_(out);
}

void TextDisplay::finish_row(const CellGrid& grid) {
    // -1 means no row has been started, so there is no line to end.
    if (row_ < 0) return;
    write_cells(grid, written_, drawn_end_);
    sink_("\n");
    written_ = drawn_end_ = 0;
}

// Only notes how far the row is drawn; the new text goes out with flush() or when the row is
// finished.
void TextDisplay::cells_drawn(const CellGrid& grid, int row, int col0, int col1) {
    if (row != row_) {
        finish_row(grid);
        // finish_row has already ended the old line, so going from row 2 to row 5 takes two more
        // newlines. From -1 nothing was ended, and row 3 gets three. A row further up simply
        // continues on the next line.
        if (row > row_) sink_(std::string(static_cast<std::size_t>(row - row_ - 1), '\n'));
        row_ = row;
    }
    if (col0 < written_) {
        // Drawn over what is already out (a carriage return): write the
        // row again from its start.
        sink_("\r");
        written_ = 0;
    }
    // Columns skipped between two texts lie inside this range, so they are written too, as the
    // grid has them.
    drawn_end_ = std::max(drawn_end_, col1);
    page_has_text_ = true;
}

void TextDisplay::before_clear(const CellGrid& grid, const CellArea&) { finish_row(grid); }

// Any cleared area starts a new page, whatever its size, but clearing again before new text adds
// no second form feed. Rows then count from the top again.
void TextDisplay::area_cleared(const CellGrid&, const CellArea&) {
    if (page_has_text_) sink_("\f");
    page_has_text_ = false;
    row_ = -1;
}

// Writes the pending part without a newline, so later text can continue the same line; a second
// call with nothing new drawn writes nothing.
void TextDisplay::flush(const CellGrid& grid) {
    if (row_ < 0 || written_ >= drawn_end_) return;
    write_cells(grid, written_, drawn_end_);
    written_ = drawn_end_;
}

// page_has_text_ is kept, so after reopening, the first clear still separates the old text with a
// form feed.
void TextDisplay::close(const CellGrid& grid) {
    finish_row(grid);
    row_ = -1;
}

}  // namespace pc
