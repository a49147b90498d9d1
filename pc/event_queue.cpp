// The machine's event queue.
#include "pc/event_queue.h"

namespace pc {

// Every waiting event is in both maps: events_ orders it by time, then id, and due_us_ gives
// cancel() the time it needs to rebuild that key. Ids only grow, so events with equal times run in
// scheduling order.
EventQueue::EventId EventQueue::schedule_at(Micros when_us, Action action, bool deferrable) {
    const EventId id = next_id_++;
    events_.emplace(Key{when_us, id}, Event{std::move(action), deferrable});
    due_us_.emplace(id, when_us);
    return id;
}

void EventQueue::cancel(EventId id) {
    const auto found = due_us_.find(id);
    if (found == due_us_.end()) return;
    events_.erase(Key{found->second, id});
    due_us_.erase(found);
}

Micros EventQueue::wake_us(Micros deferrable_lateness_us) const {
    if (events_.empty()) return -1;
    const auto& [first_key, first] = *events_.begin();
    if (!first.deferrable || deferrable_lateness_us <= 0) return first_key.when_us;
    // Compared by subtraction, so the sum below is formed only when it fits. With a first event at
    // 1000 and a lateness of 500, a non-deferrable event at 1200 gives 1200; without one before
    // 1500 the wait ends at 1500.
    const bool unlimited = deferrable_lateness_us > any_lateness - first_key.when_us;
    const Micros latest = unlimited ? any_lateness : first_key.when_us + deferrable_lateness_us;
    for (const auto& [key, event] : events_) {
        if (key.when_us >= latest) break;
        if (!event.deferrable) return key.when_us;
    }
    return unlimited ? -1 : latest;
}

std::optional<EventQueue::Action> EventQueue::take_due(Micros now_us) {
    if (events_.empty()) return std::nullopt;
    const auto first = events_.begin();
    if (first->first.when_us > now_us) return std::nullopt;
    Action action = std::move(first->second.action);
    // The id is read through first, so this comes before the erase that invalidates it.
    due_us_.erase(first->first.id);
    events_.erase(first);
    return action;
}

}  // namespace pc
