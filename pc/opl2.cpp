#include "pc/opl2.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace pc {

struct OplSynth::Core {
    opl3_chip chip{};
};

namespace {
constexpr uint8_t kRegTest = 0x01;
constexpr uint8_t kRegTimer1 = 0x02;
constexpr uint8_t kRegTimer2 = 0x03;
constexpr uint8_t kRegTimerControl = 0x04;
constexpr uint8_t kWaveformSelectEnable = 0x20;
constexpr uint8_t kStatusFixedBits = 0x06;  // an OPL2; an OPL3 reads 00h here
}  // namespace

OplSynth::OplSynth() : core_(std::make_unique<Core>()) { reset(); }

OplSynth::~OplSynth() = default;

void OplSynth::reset() { OPL3_Reset(&core_->chip, kOplHz); }

void OplTimers::reset() {
    waveform_select_ = false;
    timers_[0] = Timer{};
    timers_[0].step = kTimer1Step;
    timers_[1] = Timer{};
    timers_[1].step = kTimer2Step;
}

void OplTimers::Timer::start(Cycles t) {
    running = true;
    // The counter is loaded now and counts on the chip's own ticks.
    const Cycles first_tick = (t / step + 1) * step;
    next_overflow = first_tick + Cycles{255u - preset} * step;
}

void OplTimers::Timer::advance(Cycles t) {
    if (!running || next_overflow > t) return;
    const Cycles period = Cycles{256u - preset} * step;
    const Cycles overflows = (t - next_overflow) / period + 1;
    next_overflow += overflows * period;
    if (!masked) flag = true;
}

bool OplTimers::accept(uint8_t reg, uint8_t value, Cycles t) {
    switch (reg) {
    case kRegTimer1:
    case kRegTimer2: {
        Timer& timer = timers_[reg - kRegTimer1];
        // Overflows before the write reloaded the old preset.
        timer.advance(t);
        timer.preset = value;
        return false;
    }
    case kRegTimerControl:
        for (Timer& timer : timers_) timer.advance(t);
        if (value & 0x80) {
            // IRQ reset: clears the flags; the other bits are ignored.
            timers_[0].flag = timers_[1].flag = false;
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            Timer& timer = timers_[i];
            timer.masked = (value & (i == 0 ? 0x40 : 0x20)) != 0;
            const bool start = (value & (1u << i)) != 0;
            if (start && !timer.running) {
                timer.start(t);
            } else if (!start) {
                timer.running = false;
                timer.next_overflow = kNever;
            }
        }
        return false;
    case kRegTest:
        waveform_select_ = (value & kWaveformSelectEnable) != 0;
        break;
    default:
        // A real OPL2 ignores waveform writes while WSE is clear.
        if (reg >= 0xE0 && reg <= 0xF5 && !waveform_select_) return false;
        break;
    }
    return true;
}

void OplSynth::write(uint8_t reg, uint8_t value) { OPL3_WriteReg(&core_->chip, reg, value); }

uint8_t OplTimers::status(Cycles t) {
    for (Timer& timer : timers_) timer.advance(t);
    const bool t1 = timers_[0].flag;
    const bool t2 = timers_[1].flag;
    return static_cast<uint8_t>(((t1 || t2) ? 0x80 : 0) | (t1 ? 0x40 : 0) | (t2 ? 0x20 : 0) |
                                kStatusFixedBits);
}

void OplSynth::generate(std::span<int16_t> out) {
    Bit16s frame[2];
    for (int16_t& sample : out) {
        OPL3_Generate(&core_->chip, frame);
        // The right channel is the left one sample late: take the left alone.
        sample = frame[0];
    }
    generated_ += out.size();
}

}  // namespace pc
