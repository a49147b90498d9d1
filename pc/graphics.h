// The graphics adapter of the virtual PC: one grid of character cells that
// the BGI calls draw into, shown by a display (terminal, text lines or
// memory). A cell is 8 x 12 pixels; outtextxy at pixel (x, y) of the
// viewport writes cell ((left + x) / 8, (top + y) / 12), a filled polygon
// clears the cells it covers. The displays only show the grid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr int cell_width_px = 8;
inline constexpr int cell_height_px = 12;

// One character cell: a code page 437 byte and its colours. Colours are
// kept as the program set them (a value above 15 included); displays show
// colour & 15.
struct Cell {
    unsigned char ch = ' ';
    int fg = 15;
    int bg = 0;
    bool operator==(const Cell&) const = default;
};

class CellGrid {
public:
    CellGrid(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool contains(int col, int row) const { return col >= 0 && row >= 0 && col < columns_ && row < rows_; }
    const Cell& at(int col, int row) const { return cells_[static_cast<std::size_t>(row * columns_ + col)]; }
    Cell& at(int col, int row) { return cells_[static_cast<std::size_t>(row * columns_ + col)]; }
    // The characters of a row, code page 437, trailing blanks removed.
    std::string row_text(int row) const;

private:
    int columns_;
    int rows_;
    std::vector<Cell> cells_;
};

// Cells from (col0, row0) to (col1, row1), both inclusive.
struct CellArea {
    int col0;
    int row0;
    int col1;
    int row1;
};

struct ScreenMode {
    int width_px;
    int height_px;
    int palette_size;
};

// What shows the grid. Calls come from the graphics adapter only.
class Display {
public:
    virtual ~Display() = default;
    // Switches to the graphics screen; nullopt when this display cannot.
    virtual std::optional<ScreenMode> open() = 0;
    // Back to the text screen.
    virtual void close(const CellGrid& grid) = 0;
    // Cells col0 .. col1 - 1 of a row were drawn.
    virtual void cells_drawn(const CellGrid& grid, int row, int col0, int col1) = 0;
    // Around a clear: before it the grid still shows the old cells.
    virtual void before_clear(const CellGrid& /*grid*/, const CellArea& /*area*/) {}
    virtual void area_cleared(const CellGrid& grid, const CellArea& area) = 0;
    // Before every wait: bring the screen up to date.
    virtual void flush(const CellGrid& grid) = 0;
};

class Graphics {
public:
    // Driver and mode numbers as the BGI has them; only the VGA 640 x 480
    // layout is offered, whatever the display's size.
    static constexpr int driver_vga = 9;
    static constexpr int mode_vga_high = 2;
    static constexpr int error_not_detected = -2;

    explicit Graphics(std::unique_ptr<Display> display);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Opens the graphics screen: the driver number, or a negative error.
    int open();
    void close();
    bool is_open() const { return grid_ != nullptr; }
    int result() const { return result_; }

    int max_x() const;
    int max_y() const;
    int palette_size() const { return mode_.palette_size; }

    void set_color(int color) { color_ = color; }
    int color() const { return color_; }
    void set_text_justify(int horizontal, int vertical);
    void set_viewport(int left, int top, int right, int bottom, bool clip);
    void set_fill_style(int pattern, int color);
    // Fills the bounding box of the polygon: the console only fills
    // rectangles (its window outline).
    void fill_poly(int points, const std::int16_t* xy);
    void out_text_xy(int x, int y, std::string_view text);

    void flush();
    // The grid while the graphics screen is open, else null.
    const CellGrid* grid() const { return grid_.get(); }
    Display& display() { return *display_; }

private:
    std::unique_ptr<Display> display_;
    std::unique_ptr<CellGrid> grid_;
    ScreenMode mode_{640, 480, 16};
    int result_ = 0;
    int color_ = 15;
    int fill_pattern_ = 1;
    int fill_color_ = 15;
    int justify_h_ = 0;
    int justify_v_ = 2;
    int view_left_ = 0;
    int view_top_ = 0;
    int view_right_ = 639;
    int view_bottom_ = 479;
    bool view_clip_ = true;
};

// Shows nothing and keeps the grid readable, for tests: a screen of the
// given size and palette; a display made unavailable refuses to open.
class MemoryDisplay final : public Display {
public:
    explicit MemoryDisplay(ScreenMode mode = {640, 480, 16}, bool available = true)
        : mode_(mode), available_(available) {}
    std::optional<ScreenMode> open() override;
    void close(const CellGrid&) override { ++closes_; }
    void cells_drawn(const CellGrid&, int, int, int) override {}
    void area_cleared(const CellGrid&, const CellArea& area) override { clears_.push_back(area); }
    void flush(const CellGrid&) override { ++flushes_; }

    int opens() const { return opens_; }
    int closes() const { return closes_; }
    int flushes() const { return flushes_; }
    const std::vector<CellArea>& clears() const { return clears_; }

private:
    ScreenMode mode_;
    bool available_;
    int opens_ = 0;
    int closes_ = 0;
    int flushes_ = 0;
    std::vector<CellArea> clears_;
};

// The grid as UTF-8 lines, for standard output that is not a terminal: a
// row is written when drawing leaves it (gaps as spaces, skipped rows as
// empty lines), the partial row before every wait, a window clear as a form
// feed (only when the page had text, so a clear of an empty screen writes
// nothing). The screen is 640 x 480.
class TextDisplay final : public Display {
public:
    using Sink = std::function<void(std::string_view utf8)>;
    explicit TextDisplay(Sink sink) : sink_(std::move(sink)) {}
    std::optional<ScreenMode> open() override { return ScreenMode{640, 480, 16}; }
    void close(const CellGrid& grid) override;
    void cells_drawn(const CellGrid& grid, int row, int col0, int col1) override;
    void before_clear(const CellGrid& grid, const CellArea& area) override;
    void area_cleared(const CellGrid& grid, const CellArea& area) override;
    void flush(const CellGrid& grid) override;

private:
    void write_cells(const CellGrid& grid, int col0, int col1);
    void finish_row(const CellGrid& grid);

    Sink sink_;
    int row_ = -1;       // the row being written; -1 above the first
    int written_ = 0;    // cells of it already written
    int drawn_end_ = 0;  // end of its drawn cells
    bool page_has_text_ = false;
};

}  // namespace pc
