// DOS text-mode files on the host: a carriage return before a line feed is
// dropped on reading, a line feed is written as CR LF, and file positions
// (ftell, fseek) count the bytes in the file, as they did under DOS.
#pragma once

#include <cstdio>

namespace pc::host {

// Opens host_path with open(2) flags; null with errno set on failure.
std::FILE* open_text_file(const char* host_path, int open_flags, const char* stdio_mode);

}  // namespace pc::host
