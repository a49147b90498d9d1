// The display's installation and the program's entry, for both hosts.
#include "pc/host/run_steps.h"

#include <cstdio>
#include <vector>

namespace pc::host {

void write_stdout_utf8(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

void install_display(Machine& machine, std::unique_ptr<Display> display) {
    machine.set_graphics(std::make_unique<Graphics>(std::move(display)));
    // Any end with the graphics screen still open closes it first (the
    // last text line written, the screen given back), before the keyboard's
    // own settings are restored.
    machine.add_exit_hook([&machine] { machine.graphics().close(); });
}

void run_entry(Machine& machine, int argc, char* argv[], ProgramEntry entry, std::string dos_name) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    if (argc > 0) args[0] = dos_name.data();
    const int code = entry(argc, args.data());
    machine.exit(code);
}

}  // namespace pc::host
