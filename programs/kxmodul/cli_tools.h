// The command-line tools on stored flight-data files: no terminal, no
// serial line, a profile in the current directory read when present.
#pragma once

#include <string>

// Runs the tool that the first argument names (--igc, --decode, --plot,
// --waypoints) and returns its exit status; -1 when it names no tool.
int run_tool(int argc, char* argv[]);

// Writes text under a name that must not exist yet (the tools never
// overwrite a file); false with errno's value in error (EEXIST when taken).
bool write_new_tool_file(const std::string& name, const std::string& text, int& error);
