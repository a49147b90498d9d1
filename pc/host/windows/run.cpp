// The process around the program on Windows: builds the real machine,
// makes the console's input the keyboard, chooses the display (the console
// when standard output is one, else text lines), turns the console's
// control events into the program's own end, and ends the process with the
// console given back.
#include "pc/host/run.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pc/graphics.h"
#include "pc/hardware.h"
#include "pc/host/host_services.h"
#include "pc/host/serial_link.h"
#include "pc/host/run_steps.h"
#include "pc/host/session_taps.h"
#include "pc/host/windows/console_control.h"
#include "pc/host/windows/console_display.h"
#include "pc/host/windows/console_input.h"
#include "pc/host/windows/file_names.h"
#include "pc/machine.h"

namespace pc::host {

namespace {

// KXMODUL_BELL (any value but empty or 0) lets the speaker ring the
// console's bell; otherwise tones are only recorded.
void connect_bell(Machine& machine) {
    const char* setting = std::getenv("KXMODUL_BELL");
    if (setting == nullptr || setting[0] == '\0' || std::strcmp(setting, "0") == 0) return;
    machine.speaker().set_bell([] { ::MessageBeep(MB_OK); });
}

}  // namespace

int run(int argc, char* argv[], ProgramEntry entry, const RunOptions& options) {
    Machine machine(std::make_unique<RealClock>());
    MachineScope scope(machine);
    connect_host(machine);
    machine.add_before_wait([] { std::fflush(stdout); });
    ConsoleInput keys(machine);
    ConsoleControl control(machine, [&keys] { keys.type_ctrl_c(); });

    SessionTaps taps = open_session_taps(machine, options, [&keys] { keys.restore(); });
    if (taps.recorder) keys.set_key_observer([r = taps.recorder.get()](std::uint16_t key) { r->key(key); });
    machine.hardware().set_serial_opener(
        observed_opener(host_serial_opener(machine), taps.observers, serial_device_path));
    connect_bell(machine);

    ConsoleDisplay* console = nullptr;
    std::unique_ptr<Display> display;
    std::string why;  // standard output is not a console: text lines
    if (ConsoleDisplay::console_fit(why)) {
        auto console_display = std::make_unique<ConsoleDisplay>(machine);
        console = console_display.get();
        display = std::move(console_display);
    } else {
        display = std::make_unique<TextDisplay>(write_stdout_utf8);
    }
    install_display(machine, std::move(display));
    keys.set_on_resize([console] {
        if (console != nullptr) console->resized();
    });

    run_entry(machine, argc, argv, entry, dos_program_name(argc > 0 ? argv[0] : "kxmodul"));
}

}  // namespace pc::host
