/*
 * Keeps pending callbacks in a map ordered by due cycle and then by a rising sequence number, so
 * events due together come out in the order they were scheduled.
 */
#include "pc/core/scheduler.h"

namespace pc {

Scheduler::EventId Scheduler::at(Cycles due, Callback callback) {
    EventId id{due, next_sequence_++};
    events_.emplace(std::make_pair(id.due, id.sequence), std::move(callback));
    return id;
}

void Scheduler::cancel(EventId id) {
    if (id.valid()) events_.erase(std::make_pair(id.due, id.sequence));
}

bool Scheduler::pop_due(Cycles now, Cycles& due, Callback& callback) {
    if (events_.empty()) return false;
    auto first = events_.begin();
    if (first->first.first > now) return false;
    due = first->first.first;
    // The entry is erased before the caller can run the callback, which may then schedule again.
    callback = std::move(first->second);
    events_.erase(first);
    return true;
}

}  // namespace pc
