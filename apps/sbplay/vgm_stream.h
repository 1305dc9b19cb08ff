// A VGM played on the machine: its YM3812 writes go out through the AdLib ports at
// their OPL2 samples, as timed events, each landing exactly on the sample that its
// VGM time falls nearest to (opl_sample_of_vgm_time). The ends of its passes reach
// the drivers' log: LoopBack where the loop goes back, Ended where it stops.
#pragma once

#include <cstdint>

#include "apps/sbplay/vgm_reader.h"
#include "pc/core/machine.h"

namespace sbplay {

class VgmStream {
public:
    // VGM time 0 is machine time origin, which falls on an OPL2 sample.
    VgmStream(pc::Machine& machine, const Vgm& vgm, pc::Cycles origin);
    ~VgmStream();
    VgmStream(const VgmStream&) = delete;
    VgmStream& operator=(const VgmStream&) = delete;

    // The machine time of VGM time t.
    pc::Cycles machine_time(uint64_t t) const;

private:
    void next_write();
    void write_due(pc::Cycles due);
    void end_of_pass(pc::Cycles due);

    pc::Machine& machine_;
    const Vgm& vgm_;
    VgmCursor cursor_;
    pc::Cycles origin_ = 0;
    VgmCursor::Write pending_{};
    bool have_pending_ = false;
    uint64_t passes_ = 0;  // ended so far
    pc::Scheduler::EventId write_event_{};
    pc::Scheduler::EventId end_event_{};
};

}  // namespace sbplay
