// The screen's cells as text, written at every key (--screens).
#include "pc/host/screen_dump.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "pc/cp437.h"
#include "pc/host/session_file.h"

namespace pc::host {

namespace {

// Text as the terminal draws it: every byte a glyph (a control code its
// symbol, so no text ends a line of the file), a zero byte a blank.
void append_glyphs(std::string& out, std::string_view cp437) {
    for (const unsigned char byte : cp437) append_utf8(out, byte == 0 ? U' ' : cp437_glyph(byte));
}

}  // namespace

std::string screen_text(const CellGrid& grid, const std::string& status, std::uint16_t key_word) {
    char key[5];
    std::snprintf(key, sizeof key, "%04X", static_cast<unsigned>(key_word));
    std::string text = "screen " + std::to_string(grid.columns()) + " " + std::to_string(grid.rows()) + " key " + key;
    if (const std::string name = session::key_name(key_word); !name.empty()) text += " " + name;
    text += "\nstatus ";
    append_glyphs(text, status);
    text += "\n";
    constexpr char hex_digits[] = "0123456789ABCDEF";
    for (int row = 0; row < grid.rows(); ++row) {
        std::string fg, bg;
        for (int col = 0; col < grid.columns(); ++col) {
            const Cell& cell = grid.at(col, row);
            append_glyphs(text, std::string_view(reinterpret_cast<const char*>(&cell.ch), 1));
            fg += hex_digits[cell.fg & 15];
            bg += hex_digits[cell.bg & 15];
        }
        text += "\t" + fg + "\t" + bg + "\n";
    }
    return text;
}

std::unique_ptr<ScreenDump> ScreenDump::create(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ScreenDump>(new ScreenDump(file));
}

void ScreenDump::key_taken(const CellGrid* grid, const std::string& status, std::uint16_t key_word) {
    if (grid == nullptr) return;
    const std::string text = screen_text(*grid, status, key_word);
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());
}

}  // namespace pc::host
