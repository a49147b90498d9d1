// SetConsoleCtrlHandler and the event that wakes the machine's wait.
#include "pc/host/windows/console_control.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "pc/bios_keys.h"
#include "pc/host/windows/console_restore.h"

namespace pc::host {

namespace {

// Windows gives a close handler 5 seconds before it ends the process.
constexpr DWORD close_grace_ms = 4500;
// What Windows' own handler ends a process with after Ctrl+C.
constexpr UINT forced_end_status = 0xC000013A;

// The handler runs on a thread of its own and reaches only these.
HANDLE end_event = nullptr;    // manual-reset: an end was asked for
HANDLE ended_event = nullptr;  // manual-reset: the process is ending
std::atomic<int> end_requests{0};
std::function<void()> type_ctrl_c_key;

BOOL WINAPI on_control(DWORD type) {
    if (type == CTRL_C_EVENT) {
        if (type_ctrl_c_key) type_ctrl_c_key();
        return TRUE;
    }
    if (end_requests.fetch_add(1) > 0) {
        emergency_console_restore();
        ::ExitProcess(forced_end_status);
    }
    ::SetEvent(end_event);
    const bool ends_process = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    if (ends_process) ::WaitForSingleObject(ended_event, close_grace_ms);
    return TRUE;
}

}  // namespace

ConsoleControl::ConsoleControl(Machine& machine, std::function<void()> type_ctrl_c) : machine_(machine) {
    if (end_event == nullptr) end_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ended_event == nullptr) ended_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    type_ctrl_c_key = std::move(type_ctrl_c);
    ::SetConsoleCtrlHandler(on_control, TRUE);
    // After everything of the end (exit hooks, the session's last line).
    static const bool at_exit = std::atexit(process_ending) == 0;
    (void)at_exit;
    machine_.add_host_source(this);
}

ConsoleControl::~ConsoleControl() {
    machine_.remove_host_source(this);
    ::SetConsoleCtrlHandler(on_control, FALSE);
}

void ConsoleControl::process_ending() {
    if (ended_event != nullptr) ::SetEvent(ended_event);
}

WaitHandle ConsoleControl::wait_handle() const { return reinterpret_cast<WaitHandle>(end_event); }

void ConsoleControl::press_end_key() {
    // Alt+X takes the program's own way out; with the keyboard buffer full
    // it is pressed again a little later.
    if (!machine_.push_key(bios_key::alt_x)) machine_.schedule_in(10'000, [this] { press_end_key(); });
}

void ConsoleControl::on_ready(HostEvents /*ready*/) {
    ::ResetEvent(end_event);
    if (!end_requested_) {
        end_requested_ = true;
        press_end_key();
    }
}

}  // namespace pc::host
