// The steps of a run both hosts take alike: the graphics on the display
// the host chose, closed first at any end of the process; then the
// program's entry with argv[0] in DOS form, and the end of the process
// with the entry's status.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pc/graphics.h"
#include "pc/host/run.h"
#include "pc/machine.h"

namespace pc::host {

// Text lines of a display that is no screen, to standard output.
void write_stdout_utf8(std::string_view utf8);

void install_display(Machine& machine, std::unique_ptr<Display> display);

[[noreturn]] void run_entry(Machine& machine, int argc, char* argv[], ProgramEntry entry, std::string dos_name);

}  // namespace pc::host
