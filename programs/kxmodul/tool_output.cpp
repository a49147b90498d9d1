// The checked standard output of the command-line tools. A failed write is
// kept as it happens: the stream's buffer may be empty again by the end
// (its last write failed whole), so that a final flush alone says nothing.
#include "tool_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/machine.h"

namespace {

// errno of the first write to standard output that failed; 0 while none.
int first_error = 0;

void note_failure() {
    if (first_error == 0 && std::ferror(stdout) != 0) first_error = errno != 0 ? errno : EIO;
}

}  // namespace

void tool_write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    note_failure();
}

void tool_printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    note_failure();
}

int tool_output_status(int status) {
    if (std::fflush(stdout) != 0 && first_error == 0) first_error = errno;
    note_failure();
    if (first_error == 0) return status;
    std::fprintf(stderr, "kxmodul: cannot write to standard output: %s\n", std::strerror(first_error));
    return pc::exit_status::fatal_error;
}
