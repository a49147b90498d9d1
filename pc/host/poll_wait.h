// One wait on several host file descriptors, retried on EINTR.
#pragma once

#include <vector>

namespace pc::host {

struct PollEntry {
    int fd;
    void* owner;
};

struct PollReady {
    void* owner;
    short revents;
};

// Waits up to timeout_ms (-1: no limit, 0: just look) for any of the
// descriptors; returns those that are ready with their poll events.
std::vector<PollReady> poll_wait(const std::vector<PollEntry>& entries, int timeout_ms);

}  // namespace pc::host
