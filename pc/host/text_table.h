// Plain-text tables for the command line (the port lists of both hosts):
// columns two blanks apart, as wide as their widest UTF-8 text, no blanks
// at the ends of lines; cells made printable and "-" for an empty one.
#pragma once

#include <string>
#include <vector>

namespace pc::host {

using TableRow = std::vector<std::string>;

std::string table_text(const std::vector<TableRow>& rows);
// Control characters (also C1 ones written in UTF-8) shown as '?', so a
// name cannot steer the terminal.
std::string printable(std::string text);
std::string or_dash(const std::string& text);

}  // namespace pc::host
