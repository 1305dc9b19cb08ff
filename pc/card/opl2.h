// The OPL2 on the card, in two parts that live on different threads: its timers
// and status register on machine time (OplTimers, the machine's thread: a
// detection reads them), and its synthesis, the YM3812 of opl2/ at its native
// 49,716 Hz with the card's YM3014B DAC behind it (OplSynth, the chip's thread: the
// mixer renders it there). Both take every register write; the synthesis counts
// timer 1 again on its own samples for CSM, in step with OplTimers. Opl2 is the two
// together, for a single thread.
#pragma once

#include <cstdint>
#include <span>

#include "opl2/ym3812.h"
#include "pc/core/time.h"

namespace pc {

// The chip's two timers and its status port. Used by one thread.
class OplTimers {
public:
    OplTimers() { reset(); }

    // Power-on state: timers stopped, flags clear.
    void reset();

    // A register write at machine time t; the timers take theirs.
    void write(uint8_t reg, uint8_t value, Cycles t);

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

    Timer timers_[2];
};

// The sound registers and the output. Knows nothing of time but its own samples:
// a write takes effect from the next sample generate() produces. Used by one
// thread (the mixer's chip thread, once the mixer has it).
class OplSynth {
public:
    enum class Output {
        Dac,      // the samples as the YM3014B plays them, as on the card
        Chip,     // the chip's own values
        Silence,  // nothing synthesised: for a run that wants the card's drivers, not its sound
    };
    explicit OplSynth(Output output = Output::Dac) : output_(output) {}

    // Power-on state: every register 0.
    void reset() {
        chip_.reset();
        generated_ = 0;
    }
    void write(uint8_t reg, uint8_t value) { chip_.write(reg, value); }
    // The next out.size() samples of the chip's output.
    void generate(std::span<int16_t> out);
    uint64_t samples_generated() const { return generated_; }

private:
    opl2::Ym3812 chip_;
    Output output_ = Output::Dac;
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
        timers_.write(reg, value, t);
        synth_.write(reg, value);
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
