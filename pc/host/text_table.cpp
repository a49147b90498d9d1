// Aligned columns of text.
#include "pc/host/text_table.h"

#include <algorithm>

namespace pc::host {

namespace {

// Columns on the terminal: UTF-8 continuation bytes take none.
std::size_t display_width(const std::string& text) {
    // Continuation bytes have 10 as their top bits: C3 A9 (é) counts C3 but not A9, so its width
    // is 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string table_text(const std::vector<TableRow>& given) {
    std::vector<TableRow> rows = given;
    // Done before measuring, so widths fit the text that is printed.
    for (auto& row : rows)
        for (auto& cell : row) cell = printable(cell);
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; widths grows to the longest.
        if (widths.size() < row.size()) widths.resize(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], display_width(row[c]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // With a widest cell of 5, a cell of 3 gets 5 - 3 + 2 = 4 blanks; widths[c] is never
            // below the cell's own width.
            if (c + 1 < row.size()) line += std::string(widths[c] - display_width(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace pc::host
