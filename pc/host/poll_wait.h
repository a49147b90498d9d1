// The one wait of the machine on its host file descriptors: an epoll set
// kept from one wait to the next (a descriptor is registered again only
// when what its source wants changes), waited on to the microsecond.
// Idle, the program wakes 18.2 times a second for the timer tick, so what
// each wake costs is what idle costs.
#pragma once

#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace pc::host {

struct PollEntry {
    int fd;
    HostEvents wanted;
    const void* owner;
};

struct PollReady {
    const void* owner;
    HostEvents events;
};

class HostWaiter {
public:
    HostWaiter();
    ~HostWaiter();
    HostWaiter(const HostWaiter&) = delete;
    HostWaiter& operator=(const HostWaiter&) = delete;

    // Waits up to timeout_us (-1: no limit, 0: just look) for any of the
    // entries; returns those that are ready with what they are ready for
    // (valid until the next wait).
    const std::vector<PollReady>& wait(const std::vector<PollEntry>& entries, Micros timeout_us);
    // The owner leaves (before its descriptor is closed).
    void forget(const void* owner);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc::host
