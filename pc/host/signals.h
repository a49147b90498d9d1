// Signals of the host, turned into events at the machine's service points
// through a self-pipe. SIGTERM, SIGHUP and SIGINT press Alt+X once (the
// program's own way out, latched); a second one restores the terminal and
// ends the process at once. A stop (SIGTSTP) gives the terminal back first;
// a continue and a window size change call the given actions. Crashes
// restore the terminal before the default action. SIGPIPE and SIGXFSZ are
// ignored (a write past the file-size limit fails instead).
#pragma once

#include <functional>

#include "pc/machine.h"

namespace pc::host {

class SignalSource final : public HostSource {
public:
    explicit SignalSource(Machine& machine);
    ~SignalSource() override;
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;

    WaitHandle wait_handle() const override;
    void on_ready(HostEvents ready) override;

    void set_on_resize(std::function<void()> action) { on_resize_ = std::move(action); }
    void set_on_continue(std::function<void()> action) { on_continue_ = std::move(action); }

private:
    void press_end_key();

    Machine& machine_;
    std::function<void()> on_resize_;
    std::function<void()> on_continue_;
    bool end_requested_ = false;
};

}  // namespace pc::host
