// The command-line tools on stored flight-data files: no terminal, no
// serial line, a profile in the current directory read when present.
#pragma once

#include <string>

// Runs the tool that the first argument names (--igc, --decode, --plot,
// --waypoints) and returns its exit status; -1 when it names no tool.
int run_tool(int argc, char* argv[]);
