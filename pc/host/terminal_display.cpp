// The terminal display through ncurses.
#include "pc/host/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>
// term.h names capabilities as macros; these two clash with the grid's.
#undef columns
#undef lines

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pc/cp437.h"
#include "pc/host/terminal_restore.h"

namespace pc::host {

namespace {

// BGI colour numbers 0..7 as curses colours.
constexpr short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

struct TerminalSize {
    int across;
    int down;
};

// Terminal types that take a title as xterm does (OSC 2) without saying so
// in their terminfo entry.
bool xterm_like_title(const std::string& term) {
    static constexpr const char* families[] = {"xterm", "rxvt",    "screen", "tmux",    "alacritty", "foot",
                                               "kitty", "wezterm", "gnome",  "konsole", "vte",       "st-"};
    for (const char* family : families) {
        if (term.rfind(family, 0) == 0) return true;
    }
    return false;
}

// xterm's title stack: the title before ours comes back at the end.
constexpr const char* title_push = "\033[22;0t";
constexpr const char* title_pop = "\033[23;0t";

TerminalSize terminal_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {size.ws_col, size.ws_row};
    }
    return {80, 24};
}

}  // namespace

TerminalDisplay::TerminalDisplay(Machine& machine) : BatchedDisplay(machine) {}

TerminalDisplay::~TerminalDisplay() {
    forget_refresh();
    end_screen();
}

bool TerminalDisplay::terminal_fit(std::string& why) {
    const char* term = std::getenv("TERM");
    const std::string name = term != nullptr ? term : "";
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        why = "terminal type '" + name + "' unknown";
        return false;
    }
    // A terminal that cannot place the cursor (TERM=dumb) would get a
    // screen of blanks.
    const char* cup = tigetstr(const_cast<char*>("cup"));
    const bool can_place = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!can_place) why = "terminal type '" + name + "' cannot place the cursor";
    return can_place;
}

std::optional<ScreenMode> TerminalDisplay::open() {
    if (screen_ != nullptr) return std::nullopt;
    const TerminalSize size = terminal_size();
    std::fflush(stdout);
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) return std::nullopt;
    set_term(screen_);
    // Keyboard input is ours (raw mode, key decoder); ncurses only draws.
    // newterm puts a terminal it finds without line editing into cbreak
    // mode, which lets Ctrl+C raise a signal again: raw once more.
    raw();
    noecho();
    // Nor does it look for typed keys while it draws (a poll each refresh).
    typeahead(-1);
    keypad(stdscr, TRUE);  // application keypad and cursor keys
    curs_set(0);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        colours_ = true;
        bright_colours_ = COLORS >= 16;
    }
    if (LINES != size.down || COLS != size.across) resize_term(size.down, size.across);

    title_start_ = capability("tsl");
    title_end_ = capability("fsl");
    const char* term = std::getenv("TERM");
    if ((title_start_.empty() || title_end_.empty()) && xterm_like_title(term != nullptr ? term : "")) {
        title_start_ = "\033]2;";
        title_end_ = "\a";
    }
    if (title_end_.empty()) title_start_.clear();

    set_screen_reset(capability("rmkx") + capability("sgr0") + capability("cnorm") + capability("rmcup") +
                     (title_start_.empty() ? "" : title_pop));
    reenter_ = capability("smcup") + capability("smkx") + capability("civis");
    const int console_rows = screen_started(size.down);
    return ScreenMode{size.across * cell_width_px, console_rows * cell_height_px, colours_ ? 16 : 2};
}

void TerminalDisplay::end_screen() {
    if (screen_ == nullptr) return;
    screen_ending();
    set_term(screen_);
    keypad(stdscr, FALSE);
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    if (title_pushed_) {
        std::fputs(title_pop, stdout);
        std::fflush(stdout);
        title_pushed_ = false;
    }
    pairs_.clear();
    next_pair_ = 1;
    set_screen_reset({});
}

void TerminalDisplay::close(const CellGrid& /*grid*/) {
    // A change still waiting for its deadline is shown first: a terminal
    // without an alternate screen keeps the last picture.
    refresh_now();
    end_screen();
}

short TerminalDisplay::pair_for(int fg, int bg) {
    const int key = (fg & 15) * 16 + (bg & 15);
    if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
    if (next_pair_ >= COLOR_PAIRS) return 0;
    // With eight colours a bright foreground is drawn bold (paint_cell) and
    // a bright background is the plain colour.
    auto colour = [this](int c) -> short {
        const short base = curses_colour[c & 7];
        return (c & 8) != 0 && bright_colours_ ? static_cast<short>(base + 8) : base;
    };
    const short pair = next_pair_++;
    init_pair(pair, colour(fg), colour(bg));
    pairs_.emplace(key, pair);
    return pair;
}

namespace {

bool blank(const Cell& cell) { return cp437_glyph(cell.ch) == U' '; }

}  // namespace

void TerminalDisplay::paint_cell(const CellGrid& grid, int col, int row) {
    if (row >= LINES || col >= COLS) return;  // clipped after a resize
    // A blank's foreground is never seen: one behind a character on the
    // same background takes that character's, so a row such as a hex
    // dump's "3F 41 0D" is one run of one colour on the terminal, not an
    // attribute change before and after every blank. The blank behind a
    // character is painted again with it, as the text often leaves it.
    const Cell& cell = grid.at(col, row);
    const Cell* left = col > 0 ? &grid.at(col - 1, row) : nullptr;
    const bool follows = blank(cell) && left != nullptr && !blank(*left) && left->bg == cell.bg;
    put_cell(col, row, cell, follows ? left->fg : cell.fg);
    if (!blank(cell) && col + 1 < std::min(grid.columns(), COLS)) {
        const Cell& right = grid.at(col + 1, row);
        if (blank(right) && right.bg == cell.bg) put_cell(col + 1, row, right, cell.fg);
    }
}

void TerminalDisplay::put_cell(int col, int row, const Cell& cell, int fg) {
    const wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(cell.ch)), L'\0'};
    attr_t attributes = A_NORMAL;
    short pair = 0;
    if (colours_) {
        pair = pair_for(fg, cell.bg);
        if (!bright_colours_ && (fg & 8) != 0) attributes |= A_BOLD;
    }
    cchar_t character;
    setcchar(&character, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &character);
}

int TerminalDisplay::screen_rows() const { return LINES; }

void TerminalDisplay::draw() {
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalDisplay::show_status_title(const std::string& text) {
    std::fflush(stdout);
    write_title(status_title_text(text));
}

void TerminalDisplay::show_status_row(const std::string& text) {
    // The row below the console, in reverse video, every column written.
    std::wstring row;
    for (const unsigned char byte : text) row += static_cast<wchar_t>(cp437_glyph(byte));
    row.resize(static_cast<std::size_t>(std::max(COLS, 0)), L' ');
    wattr_on(stdscr, A_REVERSE, nullptr);
    mvwaddnwstr(stdscr, console_rows_, 0, row.c_str(), COLS - 1);
    wattr_off(stdscr, A_REVERSE, nullptr);
}

void TerminalDisplay::write_title(const std::string& utf8) {
    if (title_start_.empty() || (utf8.empty() && !title_pushed_)) return;
    if (!title_pushed_) {
        std::fputs(title_push, stdout);
        title_pushed_ = true;
    }
    // The text is glyphs only (status_title_text): a file name cannot end
    // the sequence early.
    std::fputs(title_start_.c_str(), stdout);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputs(title_end_.c_str(), stdout);
    std::fflush(stdout);
}

void TerminalDisplay::clear_picture() {
    werase(stdscr);
    clearok(curscr, TRUE);
}

void TerminalDisplay::resized() {
    if (screen_ == nullptr) return;
    const TerminalSize size = terminal_size();
    resize_term(size.down, size.across);
    if (const CellGrid* grid = machine_.graphics().grid()) repaint(*grid, COLS, LINES);
}

void TerminalDisplay::resumed() {
    if (screen_ == nullptr) return;
    reset_prog_mode();  // ncurses' own terminal settings, raw as at the start
    putp(reenter_.c_str());
    std::fflush(stdout);
    resized();
}

}  // namespace pc::host
