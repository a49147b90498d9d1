// Runs the program on the real machine: host clock, terminal and key
// input, and the end of the process with everything restored.
#pragma once

namespace pc::host {

using ProgramEntry = int (*)(int argc, char* argv[]);

// argv[0] reaches the program in DOS form. Does not return while the
// program runs; returns the exit code when the entry returns.
int run(int argc, char* argv[], ProgramEntry entry);

}  // namespace pc::host
