// DOS text-mode files on the host: a carriage return before a line feed is
// dropped on reading, a line feed is written as CR LF, and file positions
// (ftell, fseek) count the bytes in the file, as they did under DOS.
#pragma once

#include <cstdio>

namespace pc::dos {

// A text stream over an open file descriptor, which it owns from then on
// (also when it fails: null with errno set).
std::FILE* text_file_stream(int fd, const char* stdio_mode);

}  // namespace pc::dos
