// ppoll(2) behind the machine's service points: its timeout is a timespec,
// so an event due in 300 us is waited for 300 us, not a whole millisecond.
#include "pc/host/poll_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace pc::host {

std::vector<PollReady> poll_wait(const std::vector<PollEntry>& entries, Micros timeout_us) {
    std::vector<pollfd> fds;
    fds.reserve(entries.size());
    for (const auto& e : entries) {
        const short events = static_cast<short>((e.wanted.readable ? POLLIN : 0) | (e.wanted.writable ? POLLOUT : 0));
        fds.push_back({e.fd, events, 0});
    }
    timespec timeout{};
    timespec* limit = nullptr;
    if (timeout_us >= 0) {
        timeout.tv_sec = static_cast<std::time_t>(timeout_us / 1'000'000);
        timeout.tv_nsec = static_cast<long>(timeout_us % 1'000'000 * 1000);
        limit = &timeout;
    }
    // A signal's handler writes to the self-pipe, so the wait is simply
    // made again and then finds the pipe readable.
    int n;
    do {
        n = ::ppoll(fds.data(), fds.size(), limit, nullptr);
    } while (n < 0 && errno == EINTR);
    std::vector<PollReady> ready;
    if (n <= 0) return ready;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short r = fds[i].revents;
        if (r == 0) continue;
        ready.push_back({entries[i].owner, {.readable = (r & POLLIN) != 0,
                                            .writable = (r & POLLOUT) != 0,
                                            .hung_up = (r & (POLLHUP | POLLERR | POLLNVAL)) != 0}});
    }
    return ready;
}

}  // namespace pc::host
