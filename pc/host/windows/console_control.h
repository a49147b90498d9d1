// The console's control events on Windows, brought to the machine's
// service points: Ctrl+Break, closing the console window, logging off and
// shutting down press Alt+X once (the program's own way out, latched), as
// the end signals do on Linux. A second one gives the console back and
// ends the process at once. Ctrl+C is a key, as in a terminal's raw mode. For a close, logoff or shutdown Windows ends
// the process when the handler returns, so the handler waits (up to the
// few seconds Windows allows) for the program's orderly end.
#pragma once

#include <functional>

#include "pc/machine.h"

namespace pc::host {

class ConsoleControl final : public HostSource {
public:
    // type_ctrl_c: puts Ctrl+C into the keyboard's input as a key, for a
    // console that sends it as an event although processed input is off
    // (Wine's console in a terminal); runs on the handler's thread.
    ConsoleControl(Machine& machine, std::function<void()> type_ctrl_c);
    ~ConsoleControl() override;
    ConsoleControl(const ConsoleControl&) = delete;
    ConsoleControl& operator=(const ConsoleControl&) = delete;

    WaitHandle wait_handle() const override;
    void on_ready(HostEvents ready) override;

    // The process is ending: a waiting close handler may return.
    static void process_ending();

private:
    void press_end_key();

    Machine& machine_;
    bool end_requested_ = false;
};

}  // namespace pc::host
