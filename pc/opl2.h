// The OPL2 (YM3812) on the card, in two parts that live on different threads: its
// timers and status register on machine time (OplTimers, the machine's thread: a
// detection reads them), and its synthesis, the Nuked OPL3 core run as an OPL2 at
// its native 49,716 Hz (OplSynth, the chip's thread: the mixer renders it there).
// Opl2 is the two together, for a single thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "pc/time.h"

namespace pc {

// The chip's two timers, its status port and the waveform-select latch. The core
// has neither timers nor status; they run on machine time here. Used by one thread.
class OplTimers {
public:
    OplTimers() { reset(); }

    // Power-on state: timers stopped, flags clear, waveform select off.
    void reset();

    // A register write at machine time t: the timers and the latch take it, and
    // the answer says whether it reaches the sound registers.
    bool accept(uint8_t reg, uint8_t value, Cycles t);

    // The status port at machine time t: bit 7 IRQ, bit 6 timer 1, bit 5 timer 2,
    // and the OPL2's fixed bits 2 and 1.
    uint8_t status(Cycles t);

    static constexpr Cycles kTimer1Step = 4 * kCyclesPerOplSample;   // 80.5 us
    static constexpr Cycles kTimer2Step = 16 * kCyclesPerOplSample;  // 321.8 us

private:
    struct Timer {
        Cycles step = 0;
        uint8_t preset = 0;
        bool running = false;
        bool masked = false;
        bool flag = false;
        Cycles next_overflow = kNever;
        void advance(Cycles t);
        void start(Cycles t);
    };

    bool waveform_select_ = false;  // register 01h bit 5
    Timer timers_[2];
};

// The sound registers and the output. Knows nothing of time but its own samples:
// a write takes effect from the next sample generate() produces. Used by one
// thread (the mixer's chip thread, once the mixer has it).
class OplSynth {
public:
    OplSynth();
    ~OplSynth();
    OplSynth(const OplSynth&) = delete;
    OplSynth& operator=(const OplSynth&) = delete;

    // Power-on state: every register 0.
    void reset();
    // A write that OplTimers::accept let through.
    void write(uint8_t reg, uint8_t value);
    // The next out.size() samples of the chip's output.
    void generate(std::span<int16_t> out);
    uint64_t samples_generated() const { return generated_; }

private:
    struct Core;
    std::unique_ptr<Core> core_;
    uint64_t generated_ = 0;
};

// The whole chip on one thread: a reference to hold the card's output against.
class Opl2 {
public:
    // Power-on state: every register 0, timers stopped, flags clear.
    void reset() {
        timers_.reset();
        synth_.reset();
    }

    // A register write at machine time t. Sound registers take effect from the next
    // sample generate() produces; the caller renders up to t first.
    void write(uint8_t reg, uint8_t value, Cycles t) {
        if (timers_.accept(reg, value, t)) synth_.write(reg, value);
    }
    uint8_t status(Cycles t) { return timers_.status(t); }
    void generate(std::span<int16_t> out) { synth_.generate(out); }
    uint64_t samples_generated() const { return synth_.samples_generated(); }

    static constexpr Cycles kTimer1Step = OplTimers::kTimer1Step;
    static constexpr Cycles kTimer2Step = OplTimers::kTimer2Step;

private:
    OplTimers timers_;
    OplSynth synth_;
};

}  // namespace pc
