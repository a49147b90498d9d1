// The screen as text, for the README's pictures (make screenshots): with
// --screens FILE every key the keyboard takes writes the screen as the key
// found it, before the program acts on it:
//   screen COLUMNS ROWS key WORD NAME
//   status TEXT
//   one line per row: the cells' glyphs, a tab, their foreground colours,
//   a tab, their background colours (one hex digit a cell, as shown)
// in UTF-8, the glyphs as the terminal draws code page 437 (a zero byte as
// a blank). Each screen is on the disk once it is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pc/graphics.h"

namespace pc::host {

// One screen's text: the grid, the status line (code page 437) and the key.
std::string screen_text(const CellGrid& grid, const std::string& status, std::uint16_t key_word);

class ScreenDump {
public:
    // Creates (or empties) the file; null with the reason when it cannot.
    static std::unique_ptr<ScreenDump> create(const std::string& path, std::string& error);

    // The screen when a key was taken; nothing while no screen is open.
    void key_taken(const CellGrid* grid, const std::string& status, std::uint16_t key_word);

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit ScreenDump(std::FILE* file) : file_(file) {}

    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace pc::host
