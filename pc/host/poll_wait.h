// The one wait of the machine on its host file descriptors: an epoll set
// kept from one wait to the next (a descriptor is registered again only
// when what its source wants changes), waited on to the microsecond.
// Idle on a quiet line the wait has no time-out at all; receiving, the
// program wakes for about every byte, so what each wake costs is what
// reception costs.
#pragma once

#include <memory>
#include <vector>

#include "pc/poller.h"

namespace pc::host {

class EpollPoller final : public HostPoller {
public:
    EpollPoller();
    ~EpollPoller() override;
    EpollPoller(const EpollPoller&) = delete;
    EpollPoller& operator=(const EpollPoller&) = delete;

    const std::vector<PollReady>& wait(const std::vector<PollEntry>& entries, Micros timeout_us) override;
    void forget(const HostSource* source) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc::host
