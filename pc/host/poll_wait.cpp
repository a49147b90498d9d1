// poll(2) behind the machine's service points.
#include "pc/host/poll_wait.h"

#include <poll.h>

#include <cerrno>

namespace pc::host {

std::vector<PollReady> poll_wait(const std::vector<PollEntry>& entries, int timeout_ms) {
    std::vector<pollfd> fds;
    fds.reserve(entries.size());
    for (const auto& e : entries) fds.push_back({e.fd, POLLIN, 0});
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), timeout_ms);
    } while (n < 0 && errno == EINTR);
    std::vector<PollReady> ready;
    if (n <= 0) return ready;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) ready.push_back({entries[i].owner, fds[i].revents});
    }
    return ready;
}

}  // namespace pc::host
