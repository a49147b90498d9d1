// Plain-text tables for the command line (the port lists of both hosts):
// columns two blanks apart, as wide as their widest UTF-8 text, no blanks
// at the ends of lines; cells made printable and "-" for an empty one.
#pragma once

#include <string>
#include <vector>

#include "pc/host/printable.h"

namespace pc::host {

using TableRow = std::vector<std::string>;

// The rows as lines, each cell made printable.
std::string table_text(const std::vector<TableRow>& rows);
std::string or_dash(const std::string& text);

}  // namespace pc::host
