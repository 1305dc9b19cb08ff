/*
 * Feeds a VGM's register writes to the machine as a chain of scheduler events: one write is held
 * in pending_, and its event sends it, pulls the next from the cursor and books that one. A second
 * chain marks the end of each pass. Both start in the constructor and count from origin_.
 */
#include "apps/sbplay/vgm_stream.h"

#include "pc/card/sb_ports.h"
#include "pc/card/sound_card.h"
#include "pc/drivers/driver_log.h"

namespace sbplay {

VgmStream::VgmStream(pc::Machine& machine, const Vgm& vgm, pc::Cycles origin)
    : machine_(machine), vgm_(vgm), cursor_(vgm), origin_(origin) {
    next_write();
    end_event_ = machine_.scheduler().at(machine_time(vgm_.length), [this](pc::Cycles due) { end_of_pass(due); });
}

// Both events capture this, so neither may stay booked once the stream is gone.
VgmStream::~VgmStream() {
    machine_.scheduler().cancel(write_event_);
    machine_.scheduler().cancel(end_event_);
}

pc::Cycles VgmStream::machine_time(uint64_t t) const {
    return origin_ + opl_sample_of_vgm_time(t) * pc::kCyclesPerOplSample;
}

void VgmStream::next_write() {
    have_pending_ = cursor_.next(pending_, true);
    if (have_pending_) {
        write_event_ = machine_.scheduler().at(machine_time(pending_.time), [this](pc::Cycles due) { write_due(due); });
    }
}

void VgmStream::write_due(pc::Cycles due) {
    // Every write that falls on this sample, in the file's order.
    while (have_pending_ && machine_time(pending_.time) == due) {
        machine_.driver_out8(pc::sb::kAdlibAddress, pending_.reg);
        machine_.driver_out8(pc::sb::kAdlibData, pending_.value);
        have_pending_ = cursor_.next(pending_, true);
    }
    if (have_pending_) {
        write_event_ = machine_.scheduler().at(machine_time(pending_.time), [this](pc::Cycles t) { write_due(t); });
    }
}

void VgmStream::end_of_pass(pc::Cycles due) {
    ++passes_;
    pc::DriverLog& log = *machine_.driver_log();
    if (vgm_.loop_start == 0) {
        log.add(pc::DriverEvent::Kind::Ended, due);
        return;
    }
    log.add(pc::DriverEvent::Kind::LoopBack, due);
    // Worked out afresh in VGM time, so that rounding to OPL2 samples does not add up over the
    // passes. With length 1,000 and loop_time 400, the second pass ends at 1,000 + 1 * 600 =
    // 1,600.
    const uint64_t next_end = vgm_.length + passes_ * (vgm_.length - vgm_.loop_time);
    end_event_ = machine_.scheduler().at(machine_time(next_end), [this](pc::Cycles t) { end_of_pass(t); });
}

}  // namespace sbplay
