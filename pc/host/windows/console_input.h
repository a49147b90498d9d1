// Keys from the Windows console: its input handle (signalled while input
// records wait) is the wait handle; the console leaves line input, echo and
// processed input (so Ctrl+C comes as a key, as in a terminal's raw mode)
// and reports window-size changes; its mode comes back at the end. Key
// events go through the key translation into the BIOS keyboard buffer.
// A console joins an Esc and the key after it into one Alt key itself, so
// there is no Esc gap here. Input that is not a console gives no keys:
// waits for a key stop blocking.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/machine.h"

namespace pc::host {

class ConsoleInput final : public HostSource {
public:
    // input: the console's input handle (a HANDLE); none takes standard input.
    explicit ConsoleInput(Machine& machine, WaitHandle input = no_wait_handle);
    ~ConsoleInput() override;
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    WaitHandle wait_handle() const override;
    void on_ready(HostEvents ready) override;

    bool is_console() const { return console_; }
    // The console's own mode again.
    void restore();
    // Told each key word the keyboard buffer took (session recording).
    void set_key_observer(std::function<void(std::uint16_t)> observer) { key_observer_ = std::move(observer); }
    // Types Ctrl+C into the console's input, as a key like any other. For
    // the console-control handler: Wine's console in a terminal leaves the
    // terminal's interrupt key on and sends Ctrl+C as CTRL_C_EVENT even with
    // processed input off; Windows sends it as a key. Safe from any thread.
    bool type_ctrl_c();
    // Told when the console's buffer changed its size (the display repaints).
    void set_on_resize(std::function<void()> on_resize) { on_resize_ = std::move(on_resize); }

private:
    void deliver(std::uint16_t key);

    Machine& machine_;
    WaitHandle input_;
    bool console_ = false;
    bool mode_set_ = false;
    std::uint32_t original_mode_ = 0;
    std::function<void(std::uint16_t)> key_observer_;
    std::function<void()> on_resize_;
};

}  // namespace pc::host
