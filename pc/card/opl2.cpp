/*
 * Keeps the timers without ticking them: each holds the time of its next overflow, and a timer
 * register write or status read first catches up to its own t. The times passed in must therefore
 * not go backwards. Synthesis shares none of this state and only fills buffers and counts their
 * samples.
 */
#include "pc/card/opl2.h"

#include <algorithm>

#include "opl2/ym3014b.h"

namespace pc {

namespace {
constexpr uint8_t kRegTimer1 = 0x02;
constexpr uint8_t kRegTimer2 = 0x03;
constexpr uint8_t kRegTimerControl = 0x04;
constexpr uint8_t kStatusFixedBits = 0x06;  // an OPL2; an OPL3 reads 00h here
}  // namespace

void OplTimers::reset() {
    timers_[0] = Timer{};
    timers_[0].step = kTimer1Step;
    timers_[1] = Timer{};
    timers_[1].step = kTimer2Step;
}

void OplTimers::Timer::start(Cycles t) {
    running = true;
    // The counter is loaded now and counts on the chip's own ticks.
    const Cycles first_tick = (t / step + 1) * step;
    // Preset 255 overflows on the first tick, each lower preset one tick later: with step 4, t 8
    // and preset 254, first_tick is 12 and the overflow 16.
    next_overflow = first_tick + Cycles{255u - preset} * step;
}

void OplTimers::Timer::advance(Cycles t) {
    if (!running || next_overflow > t) return;
    const Cycles period = Cycles{256u - preset} * step;
    // Catches up in one division: period 8, an overflow due at 16 and t 33 give 3 overflows, the
    // next at 40.
    const Cycles overflows = (t - next_overflow) / period + 1;
    next_overflow += overflows * period;
    if (!masked) flag = true;
}

void OplTimers::write(uint8_t reg, uint8_t value, Cycles t) {
    switch (reg) {
    case kRegTimer1:
    case kRegTimer2: {
        Timer& timer = timers_[reg - kRegTimer1];
        // Overflows before the write reloaded the old preset.
        timer.advance(t);
        // An overflow already scheduled keeps its time; the new preset sets the period after it.
        timer.preset = value;
        return;
    }
    case kRegTimerControl:
        // Settled first, so earlier overflows are judged by the old mask.
        for (Timer& timer : timers_) timer.advance(t);
        if (value & 0x80) {
            // IRQ reset: clears the flags; the other bits are ignored.
            timers_[0].flag = timers_[1].flag = false;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            Timer& timer = timers_[i];
            timer.masked = (value & (i == 0 ? 0x40 : 0x20)) != 0;
            const bool start = (value & (1u << i)) != 0;
            // A start bit written again leaves a running count undisturbed.
            if (start && !timer.running) {
                timer.start(t);
            } else if (!start) {
                timer.running = false;
                timer.next_overflow = kNever;
            }
        }
        return;
    default:
        return;
    }
}

uint8_t OplTimers::status(Cycles t) {
    for (Timer& timer : timers_) timer.advance(t);
    const bool t1 = timers_[0].flag;
    const bool t2 = timers_[1].flag;
    return static_cast<uint8_t>(((t1 || t2) ? 0x80 : 0) | (t1 ? 0x40 : 0) | (t2 ? 0x20 : 0) |
                                kStatusFixedBits);
}

void OplSynth::generate(std::span<int16_t> out) {
    switch (output_) {
    case Output::Dac:
        for (int16_t& sample : out) sample = opl2::ym3014b(chip_.next_sample());
        break;
    case Output::Chip:
        chip_.generate(out);
        break;
    case Output::Silence:
        std::fill(out.begin(), out.end(), int16_t{0});
        break;
    }
    generated_ += out.size();
}

}  // namespace pc
