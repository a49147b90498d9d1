// The one wait of the machine on Windows: WaitForMultipleObjects on the
// sources' handles (the console's input, the events the serial port's
// overlapped reads and writes signal, the console-control event), with a
// high-resolution waitable timer for the time to the machine's next event.
// A signalled handle is reported ready with what its source wanted; the
// source looks itself at what completed. Sources hand manual-reset events
// (or handles that stay signalled while there is work, as the console's
// input), since looking at a handle here must not consume its signal. A
// source whose read and write share one event signals it again after
// starting either: ReadFile and WriteFile reset the event as they begin.
#pragma once

#include <memory>
#include <vector>

#include "pc/poller.h"

namespace pc::host {

class WindowsPoller final : public HostPoller {
public:
    WindowsPoller();
    ~WindowsPoller() override;
    WindowsPoller(const WindowsPoller&) = delete;
    WindowsPoller& operator=(const WindowsPoller&) = delete;

    const std::vector<PollReady>& wait(const std::vector<PollEntry>& entries, Micros timeout_us) override;
    void forget(const HostSource*) override {}

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc::host
