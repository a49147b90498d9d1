// The command-line tools on stored flight-data files: no terminal, no
// serial line, a profile in the current directory read when present.
#pragma once

#include <string>

// Runs the tool that the first argument names (--igc, --decode, --plot,
// --nmea, --waypoints, --task) and returns its exit status; -1 when it names no
// tool.
int run_tool(int argc, char* argv[]);

// At the end of a TextSpeicher run: the kept capture file (a host path) as
// an IGC long-name file beside it, written as --igc writes it; its name in
// written, or false with the reason in error (also when it holds no fix).
bool kept_capture_to_igc(const std::string& path, std::string& written, std::string& error);
