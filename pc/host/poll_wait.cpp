// epoll behind the machine's service points. epoll_pwait2 takes a
// timespec, so an event due in 300 us is waited for 300 us, not a whole
// millisecond; kernels without it get the wait rounded up to milliseconds.
#include "pc/host/poll_wait.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

namespace pc::host {

namespace {

std::uint32_t epoll_events(HostEvents wanted) {
    return (wanted.readable ? EPOLLIN : 0u) | (wanted.writable ? EPOLLOUT : 0u);
}

struct Registration {
    HostSource* source;
    int fd;
    std::uint32_t events;
    bool always_ready;  // a regular file or /dev/null: epoll refuses it, poll calls it ready
};

}  // namespace

struct EpollPoller::Impl {
    int epoll_fd = -1;
    bool have_pwait2 = true;
    std::vector<Registration> registered;
    std::vector<PollReady> ready;
    std::array<epoll_event, 8> events{};

    // False when epoll cannot wait on the descriptor at all (EPERM).
    bool control(int op, int fd, std::uint32_t wanted) {
        epoll_event e{};
        e.events = wanted;
        e.data.fd = fd;
        if (::epoll_ctl(epoll_fd, op, fd, &e) == 0) return true;
        if (errno == EPERM) return false;
        // The kernel forgets a closed descriptor by itself; a number used
        // again is then new to it, or still known after a dup.
        if (op == EPOLL_CTL_MOD && errno == ENOENT) ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &e);
        if (op == EPOLL_CTL_ADD && errno == EEXIST) ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, fd, &e);
        return true;
    }

    void drop(const Registration& r) {
        epoll_event e{};
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, r.fd, &e);  // fails harmlessly once closed
    }

    void sync(const std::vector<PollEntry>& entries) {
        std::erase_if(registered, [&](const Registration& r) {
            const bool wanted = std::any_of(entries.begin(), entries.end(), [&](const PollEntry& e) {
                return e.source == r.source && e.handle == r.fd;
            });
            if (!wanted) drop(r);
            return !wanted;
        });
        for (const auto& entry : entries) {
            const std::uint32_t wanted = epoll_events(entry.wanted);
            const auto it = std::find_if(registered.begin(), registered.end(),
                                         [&](const Registration& r) { return r.source == entry.source; });
            if (it == registered.end()) {
                const bool waitable = control(EPOLL_CTL_ADD, static_cast<int>(entry.handle), wanted);
                registered.push_back({entry.source, static_cast<int>(entry.handle), wanted, !waitable});
            } else if (it->events != wanted) {
                if (!it->always_ready) control(EPOLL_CTL_MOD, static_cast<int>(entry.handle), wanted);
                it->events = wanted;
            }
        }
    }

    int wait_once(Micros timeout_us) {
        const int capacity = static_cast<int>(events.size());
        if (have_pwait2) {
            timespec timeout{};
            timeout.tv_sec = static_cast<std::time_t>(timeout_us / 1'000'000);
            timeout.tv_nsec = static_cast<long>(timeout_us % 1'000'000 * 1000);
            const int n =
                ::epoll_pwait2(epoll_fd, events.data(), capacity, timeout_us < 0 ? nullptr : &timeout, nullptr);
            if (n >= 0 || errno != ENOSYS) return n;
            have_pwait2 = false;
        }
        const int timeout_ms = timeout_us < 0 ? -1 : static_cast<int>((timeout_us + 999) / 1000);
        return ::epoll_wait(epoll_fd, events.data(), capacity, timeout_ms);
    }
};

EpollPoller::EpollPoller() : impl_(std::make_unique<Impl>()) { impl_->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC); }

EpollPoller::~EpollPoller() {
    if (impl_->epoll_fd >= 0) ::close(impl_->epoll_fd);
}

void EpollPoller::forget(const HostSource* source) {
    std::erase_if(impl_->registered, [&](const Registration& r) {
        if (r.source == source) impl_->drop(r);
        return r.source == source;
    });
}

const std::vector<PollReady>& EpollPoller::wait(const std::vector<PollEntry>& entries, Micros timeout_us) {
    Impl& w = *impl_;
    w.ready.clear();
    w.sync(entries);
    for (const auto& r : w.registered) {
        if (r.always_ready && r.events != 0) {
            w.ready.push_back(
                {r.source, {.readable = (r.events & EPOLLIN) != 0, .writable = (r.events & EPOLLOUT) != 0}});
        }
    }
    if (!w.ready.empty()) timeout_us = 0;
    // A signal's handler writes to the self-pipe, so the wait is simply
    // made again and then finds the pipe readable.
    int n;
    do {
        n = w.wait_once(timeout_us);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        const epoll_event& e = w.events[static_cast<std::size_t>(i)];
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const PollEntry& p) { return p.handle == e.data.fd; });
        if (entry == entries.end()) continue;
        w.ready.push_back({entry->source,
                           {.readable = (e.events & EPOLLIN) != 0,
                            .writable = (e.events & EPOLLOUT) != 0,
                            .hung_up = (e.events & (EPOLLHUP | EPOLLERR)) != 0}});
    }
    return w.ready;
}

}  // namespace pc::host
