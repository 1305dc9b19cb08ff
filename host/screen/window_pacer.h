// When the window shows a new picture: at the first VGA retrace after each host
// refresh period, measured in machine time. A 70 Hz picture on a 60 Hz screen then
// drops one retrace in seven, evenly, and the machine never waits for the screen.
#pragma once

#include <cstdint>

#include "pc/core/time.h"

namespace host {

class PresentPacer {
public:
    explicit PresentPacer(int refresh_hz = 60) { set_refresh_rate(refresh_hz); }

    // The host screen's rate; 0 or less (unknown) counts as 60 Hz.
    void set_refresh_rate(int hz) { hz_ = hz > 0 ? uint64_t(hz) : 60u; }
    int refresh_rate() const { return int(hz_); }

    // At a retrace at machine time now: whether to present. Periods are kept as
    // exact multiples of 1/hz, so the presents do not drift against the screen.
    bool due(pc::Cycles now) {
        const uint64_t scaled = now * hz_;  // in units of 1/(kPitHz * hz) s
        if (scaled < next_) return false;
        next_ += pc::kPitHz;
        // Far behind (a pause, a slow present): start again from now.
        if (next_ <= scaled) next_ = scaled + pc::kPitHz;
        return true;
    }

private:
    uint64_t hz_ = 60;
    uint64_t next_ = 0;
};

}  // namespace host
