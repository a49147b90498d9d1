// The process around the program: builds the real machine, makes standard
// input the keyboard (raw mode before anything can wait for a key), chooses
// the display (the terminal when standard output is one whose type is
// known, else text lines), catches signals, and ends the process with the
// terminal restored.
#include "pc/host/run.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pc/dos.h"
#include "pc/graphics.h"
#include "pc/hardware.h"
#include "pc/host/dos_names.h"
#include "pc/host/host_services.h"
#include "pc/host/printable.h"
#include "pc/host/serial_link.h"
#include "pc/host/run_steps.h"
#include "pc/host/screen_dump.h"
#include "pc/host/session_taps.h"
#include "pc/host/signals.h"
#include "pc/host/terminal_display.h"
#include "pc/host/terminal_input.h"
#include "pc/machine.h"

namespace pc::host {

namespace {

constexpr unsigned long timer_slack_ns = 1000;

// KXMODUL_BELL (any value but empty or 0) lets the speaker ring the
// terminal bell; otherwise tones are only recorded.
void connect_bell(Machine& machine) {
    const char* setting = std::getenv("KXMODUL_BELL");
    if (setting == nullptr || setting[0] == '\0' || std::strcmp(setting, "0") == 0) return;
    const int fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    if (fd < 0) return;
    machine.speaker().set_bell([fd] {
        const ssize_t n = ::write(fd, "\a", 1);
        (void)n;
    });
}

// The terminal's character set from the locale. A UTF-8 locale that is not
// installed on this machine (LANG=en_US.UTF-8 on a system that has only
// C.UTF-8) still means a UTF-8 terminal: C.UTF-8 then, not plain ASCII.
void choose_character_type() {
    if (std::setlocale(LC_CTYPE, "") != nullptr) return;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string wanted = value;
        for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (wanted.find("utf-8") != std::string::npos || wanted.find("utf8") != std::string::npos) {
            std::setlocale(LC_CTYPE, "C.UTF-8");
        }
        return;
    }
}

// --screens: the screen at every key, for the README's pictures. A file
// that cannot be written ends the process as a session file does.
std::unique_ptr<ScreenDump> open_screen_dump(const RunOptions& options, TerminalInput& keys) {
    if (options.screens_path.empty()) return nullptr;
    std::string error;
    std::unique_ptr<ScreenDump> screens = ScreenDump::create(options.screens_path, error);
    if (!screens) {
        keys.restore();
        std::fprintf(stderr, "kxmodul: cannot write %s: %s\n", options.screens_path.c_str(), error.c_str());
        std::exit(exit_status::usage);
    }
    return screens;
}

}  // namespace

int run(int argc, char* argv[], ProgramEntry entry, const RunOptions& options) {
    // Character type only: numbers keep the C locale's decimal point.
    choose_character_type();

    // Timers to the microsecond: with the default slack of 50 us every byte
    // sent at 4800 baud came about 30 us later than its character time.
    ::prctl(PR_SET_TIMERSLACK, timer_slack_ns);

    Machine machine(std::make_unique<RealClock>());
    MachineScope scope(machine);
    connect_host(machine);
    machine.add_before_wait([] { std::fflush(stdout); });
    SignalSource signals(machine);
    TerminalInput keys(machine, STDIN_FILENO, esc_gap_from_environment());

    // The session taps on the line: the recorder, the key replay, or both.
    SessionTaps taps = open_session_taps(machine, options, [&keys] { keys.restore(); });
    std::unique_ptr<ScreenDump> screens = open_screen_dump(options, keys);
    keys.set_key_observer([&machine, r = taps.recorder.get(), s = screens.get()](std::uint16_t key) {
        if (r != nullptr) r->key(key);
        if (s != nullptr) s->key_taken(machine.graphics().grid(), machine.status_line().text(), key);
    });
    machine.hardware().set_serial_opener(
        observed_opener(host_serial_opener(machine), taps.observers, serial_device_path));
    connect_bell(machine);

    TerminalDisplay* terminal = nullptr;
    std::unique_ptr<Display> display;
    std::string why;
    if (::isatty(STDOUT_FILENO) && TerminalDisplay::terminal_fit(why)) {
        auto terminal_display = std::make_unique<TerminalDisplay>(machine);
        terminal = terminal_display.get();
        display = std::move(terminal_display);
    } else {
        if (::isatty(STDOUT_FILENO))
            std::fprintf(stderr, "kxmodul: %s, the console is shown as text lines\n", printable(why).c_str());
        display = std::make_unique<TextDisplay>(write_stdout_utf8);
    }
    install_display(machine, std::move(display));
    signals.set_on_resize([terminal] {
        if (terminal != nullptr) terminal->resized();
    });
    signals.set_on_continue([&keys, terminal] {
        keys.enter_raw();
        if (terminal != nullptr) terminal->resumed();
    });

    run_entry(machine, argc, argv, entry, dos_program_name(argc > 0 ? argv[0] : "kxmodul"));
}

}  // namespace pc::host
