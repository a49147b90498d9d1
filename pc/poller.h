// How the machine waits for the outside world: host sources (serial
// device, terminal, signal pipe) name a handle and what they wait for; a
// poller the host installs waits on them all at once, up to the next event
// on the machine's clock.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace pc {

// What a host source waits on: a file descriptor on POSIX; on Windows a
// waitable HANDLE (an event its overlapped I/O signals, the console's
// input), which the poller reports ready with what the source wanted.
using WaitHandle = std::intptr_t;
inline constexpr WaitHandle no_wait_handle = -1;

// What a host source waits for, and what its descriptor is ready for.
struct HostEvents {
    bool readable = false;
    bool writable = false;
    bool hung_up = false;  // hang-up or error: reported even when not asked for
};

// A host handle the machine waits on in halt(). on_ready() drains
// it into the models.
class HostSource {
public:
    virtual ~HostSource() = default;
    virtual WaitHandle wait_handle() const = 0;  // no_wait_handle: nothing to wait on now
    // Asked before every wait; neither readable nor writable leaves only a
    // hang-up to wake it.
    virtual HostEvents wanted() const { return {.readable = true}; }
    virtual void on_ready(HostEvents ready) = 0;
};

struct PollEntry {
    WaitHandle handle;
    HostEvents wanted;
    HostSource* source;
};

struct PollReady {
    HostSource* source;
    HostEvents events;
};

class HostPoller {
public:
    virtual ~HostPoller() = default;
    // Waits up to timeout_us (-1: no limit, 0: just look) for any of the
    // entries; returns those that are ready with what they are ready for
    // (valid until the next wait). Interrupted waits are made again.
    virtual const std::vector<PollReady>& wait(const std::vector<PollEntry>& entries, Micros timeout_us) = 0;
    // The source leaves (before its descriptor is closed).
    virtual void forget(const HostSource* source) = 0;
};

}  // namespace pc
