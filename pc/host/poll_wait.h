// One wait on several host file descriptors, to the microsecond, retried
// on EINTR.
#pragma once

#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace pc::host {

struct PollEntry {
    int fd;
    HostEvents wanted;
    void* owner;
};

struct PollReady {
    void* owner;
    HostEvents events;
};

// Waits up to timeout_us (-1: no limit, 0: just look) for any of the
// descriptors; returns those that are ready with what they are ready for.
std::vector<PollReady> poll_wait(const std::vector<PollEntry>& entries, Micros timeout_us);

}  // namespace pc::host
