// Timed events on machine time, run in time order (and in order of scheduling for
// equal times) by the machine's service.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "pc/core/time.h"

namespace pc {

class Scheduler {
public:
    using Callback = std::function<void(Cycles due)>;

    struct EventId {
        Cycles due = kNever;
        uint64_t sequence = 0;
        bool valid() const { return due != kNever; }
    };

    EventId at(Cycles due, Callback callback);
    void cancel(EventId id);
    Cycles next_due() const { return events_.empty() ? kNever : events_.begin()->first.first; }
    bool empty() const { return events_.empty(); }

    // Takes the earliest event if it is due at or before now; false if none is.
    bool pop_due(Cycles now, Cycles& due, Callback& callback);

private:
    std::map<std::pair<Cycles, uint64_t>, Callback> events_;
    uint64_t next_sequence_ = 0;
};

}  // namespace pc
