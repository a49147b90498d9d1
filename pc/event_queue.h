// The machine's events on its clock: actions due at a time, run one at a
// time in time order (events due at the same time in the order they were
// scheduled). Some may be served late and gather (the timer tick while the
// program counts no single ticks); wake_us() tells when a wait must end.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "pc/clock.h"

namespace pc {

class EventQueue {
public:
    using EventId = std::uint64_t;
    using Action = std::function<void()>;
    // A lateness without limit: deferrable events never end a wait, only
    // other events or host input do.
    static constexpr Micros any_lateness = std::numeric_limits<Micros>::max();

    EventId schedule_at(Micros when_us, Action action, bool deferrable = false);
    // In logarithmic time; an event that ran or was cancelled is ignored.
    void cancel(EventId id);
    bool empty() const { return events_.empty(); }

    // When the next wait must end: at the first event, or, when that one
    // may be late, at the first event that may not, but no later than the
    // allowed lateness. -1: no event at all, or only deferrable ones and
    // any lateness allowed.
    Micros wake_us(Micros deferrable_lateness_us) const;
    // Removes the first event and returns its action when it is due at
    // now_us.
    std::optional<Action> take_due(Micros now_us);

private:
    struct Key {
        Micros when_us;
        EventId id;
        bool operator<(const Key& o) const { return when_us != o.when_us ? when_us < o.when_us : id < o.id; }
    };
    struct Event {
        Action action;
        bool deferrable;
    };

    std::map<Key, Event> events_;
    std::unordered_map<EventId, Micros> due_us_;  // of each waiting event, to find it by id
    EventId next_id_ = 1;
};

}  // namespace pc
