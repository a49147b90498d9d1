// Runs the program on the real machine: host clock, terminal and key
// input, and the end of the process with everything restored.
#pragma once

#include <string>
#include <vector>

namespace pc::host {

using ProgramEntry = int (*)(int argc, char* argv[]);

struct RunOptions {
    // --record: the session file to write (empty: none), and the command
    // line for its header.
    std::string record_path;
    bool record_next_free = false;  // the dated name: when taken, the next free one
    std::vector<std::string> command_words;
    std::string port;  // -p, for the header (empty: the profile's COM port)
    // --replay-keys: a session file whose keys are fed in, at --replay-speed.
    std::string replay_keys_path;
    double replay_speed = 1.0;
    // --screens: the file that takes the screen at every key (empty: none).
    std::string screens_path;
};

// argv[0] reaches the program in DOS form. Does not return while the
// program runs; returns the exit code when the entry returns.
// A session file that cannot be written or read ends the process at once
// with a message on standard error (status 2, as a wrong command line).
int run(int argc, char* argv[], ProgramEntry entry, const RunOptions& options = {});

}  // namespace pc::host
