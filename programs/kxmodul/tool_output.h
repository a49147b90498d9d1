// Standard output of the command-line tools and of --help, --version and
// --ports: every write checked, so that a full disk or a file that takes
// nothing more ends the run with exit status 1 and the reason, never with
// a success that wrote nothing.
#pragma once

#include <string_view>

#include "datentyp.h"

// Writes text to standard output; a failure is kept for tool_output_status.
void tool_write(std::string_view text);
// printf to standard output (the program's own formats only), the same way.
void tool_printf(const char* format, ...) KX_PRINTF(1, 2);
// The exit status once the output is done: status when every write and the
// last flush worked, else 1, and the reason on standard error.
int tool_output_status(int status);
