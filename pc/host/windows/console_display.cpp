// The console display through the console API's screen buffers.
#include "pc/host/windows/console_display.h"

#include <windows.h>

#include <algorithm>

#include "pc/cp437.h"
#include "pc/host/windows/console_restore.h"

namespace pc::host {

namespace {

HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

// The console's attributes have the BGI's colour order: blue 1, green 2,
// red 4, bright 8; the background in the high nibble.
unsigned short attributes_of(int fg, int bg) { return static_cast<unsigned short>((fg & 15) | (bg & 15) << 4); }

// Reverse video of the console's default light grey on black.
constexpr unsigned short status_attributes = 0x70;

struct WindowSize {
    int across;
    int down;
};

bool window_size(HANDLE buffer, WindowSize& size) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(buffer, &info)) return false;
    size.across = info.srWindow.Right - info.srWindow.Left + 1;
    size.down = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (size.across <= 0 || size.down <= 0) size = {80, 24};
    return true;
}

}  // namespace

ConsoleDisplay::ConsoleDisplay(Machine& machine) : BatchedDisplay(machine) {}

ConsoleDisplay::~ConsoleDisplay() {
    forget_refresh();
    end_screen();
}

bool ConsoleDisplay::console_fit(std::string& why) {
    WindowSize size{};
    if (!window_size(::GetStdHandle(STD_OUTPUT_HANDLE), size)) {
        why = "standard output is not a console";
        return false;
    }
    return true;
}

std::optional<ScreenMode> ConsoleDisplay::open() {
    if (buffer_ != nullptr) return std::nullopt;
    const HANDLE original = ::GetStdHandle(STD_OUTPUT_HANDLE);
    WindowSize size{};
    if (!window_size(original, size)) return std::nullopt;
    const HANDLE buffer = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE || buffer == nullptr) return std::nullopt;
    buffer_ = buffer;
    original_ = original;
    across_ = size.across;
    down_ = size.down;
    fit_buffer();
    // The cursor belongs to the buffer: the user's keeps its own.
    CONSOLE_CURSOR_INFO cursor{};
    if (!::GetConsoleCursorInfo(buffer, &cursor)) cursor.dwSize = 25;
    cursor.bVisible = FALSE;
    ::SetConsoleCursorInfo(buffer, &cursor);

    std::fflush(stdout);
    if (!::SetConsoleActiveScreenBuffer(buffer)) {
        ::CloseHandle(buffer);
        buffer_ = nullptr;
        return std::nullopt;
    }
    remember_console_screen(original_);

    wchar_t title[1024] = {};
    const DWORD length = ::GetConsoleTitleW(title, static_cast<DWORD>(std::size(title)));
    original_title_.assign(title, std::min<DWORD>(length, static_cast<DWORD>(std::size(title) - 1)));
    title_set_ = false;

    blank_picture();

    const int console_rows = screen_started(size.down);
    return ScreenMode{across_ * cell_width_px, console_rows * cell_height_px, 16};
}

void ConsoleDisplay::blank_picture() {
    shown_.assign(static_cast<std::size_t>(across_ * down_), Cell16{L' ', attributes_of(15, 0)});
    dirty_row0_ = 0;
    dirty_row1_ = down_ - 1;
    dirty_col0_ = 0;
    dirty_col1_ = across_ - 1;
}

void ConsoleDisplay::fit_buffer() {
    // A buffer as large as the window: no scroll bars, nothing off screen.
    // The window must fit in the buffer at every step.
    const HANDLE buffer = as_handle(buffer_);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(buffer, &info)) return;
    const SMALL_RECT window{0, 0, static_cast<SHORT>(across_ - 1), static_cast<SHORT>(down_ - 1)};
    const COORD wanted{static_cast<SHORT>(across_), static_cast<SHORT>(down_)};
    if (info.dwSize.X == wanted.X && info.dwSize.Y == wanted.Y) return;
    // Moved to the top left first (a buffer cannot shrink under its
    // window), then again once a buffer that grew can hold it.
    ::SetConsoleWindowInfo(buffer, TRUE, &window);
    ::SetConsoleScreenBufferSize(buffer, wanted);
    ::SetConsoleWindowInfo(buffer, TRUE, &window);
}

void ConsoleDisplay::end_screen() {
    if (buffer_ == nullptr) return;
    screen_ending();
    // Blank first: Wine's console in a terminal does not show the user's
    // buffer again and would leave our last screen on the terminal. On
    // Windows the switch hides it at once.
    const DWORD cells = static_cast<DWORD>(across_ * down_);
    DWORD written = 0;
    ::FillConsoleOutputAttribute(as_handle(buffer_), attributes_of(7, 0), cells, COORD{0, 0}, &written);
    ::FillConsoleOutputCharacterW(as_handle(buffer_), L' ', cells, COORD{0, 0}, &written);
    ::SetConsoleActiveScreenBuffer(as_handle(original_));
    remember_console_screen(nullptr);
    ::CloseHandle(as_handle(buffer_));
    buffer_ = nullptr;
    if (title_set_) {
        ::SetConsoleTitleW(original_title_.c_str());
        forget_console_title();
        title_set_ = false;
    }
    shown_.clear();
}

void ConsoleDisplay::close(const CellGrid& /*grid*/) { end_screen(); }

void ConsoleDisplay::put(int col, int row, Cell16 cell) {
    if (col < 0 || row < 0 || col >= across_ || row >= down_) return;  // clipped after a resize
    Cell16& shown = shown_[static_cast<std::size_t>(row * across_ + col)];
    if (shown.ch == cell.ch && shown.attributes == cell.attributes) return;
    shown = cell;
    if (dirty_row1_ < dirty_row0_) {
        dirty_row0_ = dirty_row1_ = row;
        dirty_col0_ = dirty_col1_ = col;
        return;
    }
    dirty_row0_ = std::min(dirty_row0_, row);
    dirty_row1_ = std::max(dirty_row1_, row);
    dirty_col0_ = std::min(dirty_col0_, col);
    dirty_col1_ = std::max(dirty_col1_, col);
}

void ConsoleDisplay::paint_cell(const CellGrid& grid, int col, int row) {
    if (row >= console_rows_) return;
    const Cell& cell = grid.at(col, row);
    put(col, row, Cell16{static_cast<wchar_t>(cp437_glyph(cell.ch)), attributes_of(cell.fg, cell.bg)});
}

void ConsoleDisplay::draw() {
    if (dirty_row1_ >= dirty_row0_) {
        const int width = dirty_col1_ - dirty_col0_ + 1;
        const int height = dirty_row1_ - dirty_row0_ + 1;
        std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width * height));
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                const Cell16& shown =
                    shown_[static_cast<std::size_t>((dirty_row0_ + row) * across_ + dirty_col0_ + col)];
                CHAR_INFO& out = cells[static_cast<std::size_t>(row * width + col)];
                out.Char.UnicodeChar = shown.ch;
                out.Attributes = shown.attributes;
            }
        }
        SMALL_RECT region{static_cast<SHORT>(dirty_col0_), static_cast<SHORT>(dirty_row0_),
                          static_cast<SHORT>(dirty_col1_), static_cast<SHORT>(dirty_row1_)};
        ::WriteConsoleOutputW(as_handle(buffer_), cells.data(),
                              COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)}, COORD{0, 0}, &region);
        dirty_row0_ = 0;
        dirty_row1_ = -1;
    }
}

void ConsoleDisplay::show_status_title(const std::string& text) {
    std::wstring title;
    for (const unsigned char byte : text) title += static_cast<wchar_t>(cp437_glyph(byte));
    write_title(title);
}

void ConsoleDisplay::show_status_row(const std::string& text) {
    // The row below the console, every column written.
    for (int col = 0; col < across_; ++col) {
        const unsigned char byte = col < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[col]) : ' ';
        put(col, console_rows_, Cell16{static_cast<wchar_t>(cp437_glyph(byte)), status_attributes});
    }
}

void ConsoleDisplay::write_title(const std::wstring& text) {
    if (text.empty() && !title_set_) return;
    if (!title_set_) {
        remember_console_title(original_title_);
        title_set_ = true;
    }
    ::SetConsoleTitleW(text.c_str());
}

void ConsoleDisplay::resized() {
    if (buffer_ == nullptr) return;
    WindowSize size{};
    if (!window_size(as_handle(buffer_), size)) return;
    if (size.across == across_ && size.down == down_) return;
    across_ = size.across;
    down_ = size.down;
    fit_buffer();
    // Everything is written anew: the cells outside the grid blank.
    blank_picture();
    if (const CellGrid* grid = machine_.graphics().grid()) repaint(*grid, across_, down_);
}

}  // namespace pc::host
