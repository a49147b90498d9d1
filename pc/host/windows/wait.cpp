// WaitForMultipleObjects with a waitable timer for the timeout.
#include "pc/host/windows/wait.h"

#include <windows.h>

#include <cstdint>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace pc::host {

namespace {

constexpr LONGLONG ticks_per_us = 10;  // a waitable timer counts 100 ns

HANDLE as_handle(WaitHandle h) { return reinterpret_cast<HANDLE>(h); }

bool waited_on(const PollEntry& entry) { return entry.wanted.readable || entry.wanted.writable; }

}  // namespace

struct WindowsPoller::Impl {
    HANDLE timer = nullptr;
    std::vector<PollReady> ready;
    std::vector<HANDLE> handles;
    std::vector<const PollEntry*> owners;
};

WindowsPoller::WindowsPoller() : impl_(std::make_unique<Impl>()) {
    // High resolution where Windows has it (10 1803 and later): the default
    // timer rounds to the system tick, which would stretch every byte's
    // time on the line. A synchronization timer: a wait that sees it
    // consumes it.
    impl_->timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (impl_->timer == nullptr) impl_->timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

WindowsPoller::~WindowsPoller() {
    if (impl_->timer != nullptr) ::CloseHandle(impl_->timer);
}

const std::vector<PollReady>& WindowsPoller::wait(const std::vector<PollEntry>& entries, Micros timeout_us) {
    Impl& w = *impl_;
    w.ready.clear();
    w.handles.clear();
    w.owners.clear();
    for (const auto& entry : entries) {
        if (!waited_on(entry) || w.handles.size() + 1 >= MAXIMUM_WAIT_OBJECTS) continue;
        w.handles.push_back(as_handle(entry.handle));
        w.owners.push_back(&entry);
    }
    DWORD wait_ms = INFINITE;
    bool timed = false;
    if (timeout_us == 0) {
        wait_ms = 0;
    } else if (timeout_us > 0) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(timeout_us) * ticks_per_us;  // negative: relative
        if (w.timer != nullptr && ::SetWaitableTimer(w.timer, &due, 0, nullptr, nullptr, FALSE)) {
            w.handles.push_back(w.timer);
            timed = true;
        } else {
            wait_ms = static_cast<DWORD>((timeout_us + 999) / 1000);
        }
    }
    if (w.handles.empty()) {
        if (wait_ms != 0) ::Sleep(wait_ms == INFINITE ? 0 : wait_ms);
        return w.ready;
    }
    const DWORD count = static_cast<DWORD>(w.handles.size());
    const DWORD first = ::WaitForMultipleObjects(count, w.handles.data(), FALSE, wait_ms);
    if (timed) ::CancelWaitableTimer(w.timer);
    const DWORD sources = static_cast<DWORD>(w.owners.size());
    if (first == WAIT_FAILED) {
        // One of the handles is no longer valid: its source hears a hang-up.
        for (DWORD i = 0; i < sources; ++i) {
            if (::WaitForSingleObject(w.handles[i], 0) == WAIT_FAILED)
                w.ready.push_back({w.owners[i]->source, {.hung_up = true}});
        }
        return w.ready;
    }
    if (first >= WAIT_OBJECT_0 + sources) return w.ready;  // the timer or the timeout
    // The wait names the first signalled handle; the others are looked at.
    for (DWORD i = first - WAIT_OBJECT_0; i < sources; ++i) {
        if (i != first - WAIT_OBJECT_0 && ::WaitForSingleObject(w.handles[i], 0) != WAIT_OBJECT_0) continue;
        const PollEntry& entry = *w.owners[i];
        w.ready.push_back({entry.source, {.readable = entry.wanted.readable, .writable = entry.wanted.writable}});
    }
    return w.ready;
}

}  // namespace pc::host
