// The OPL2 (YM3812) on the card: the Nuked OPL3 core run as an OPL2 at its native
// 49,716 Hz, with the chip's two timers and status register on machine time (the
// core has neither).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "pc/core/time.h"

namespace pc {

class Opl2 {
public:
    Opl2();
    ~Opl2();
    Opl2(const Opl2&) = delete;
    Opl2& operator=(const Opl2&) = delete;

    // Power-on state: every register 0, timers stopped, flags clear.
    void reset();

    // A register write at machine time t. Sound registers take effect from the next
    // sample generate() produces; the caller renders up to t first.
    void write(uint8_t reg, uint8_t value, Cycles t);
    // The two halves of write: the timers and the waveform-select latch take the
    // write at t and say whether it reaches the sound registers; chip_write puts it
    // there. A mixer that renders on a thread of its own calls chip_write there.
    bool accept(uint8_t reg, uint8_t value, Cycles t);
    void chip_write(uint8_t reg, uint8_t value);

    // The status port at machine time t: bit 7 IRQ, bit 6 timer 1, bit 5 timer 2,
    // and the OPL2's fixed bits 2 and 1.
    uint8_t status(Cycles t);

    // The next out.size() samples of the chip's output.
    void generate(std::span<int16_t> out);
    uint64_t samples_generated() const { return generated_; }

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

    struct Core;
    std::unique_ptr<Core> core_;
    bool waveform_select_ = false;  // register 01h bit 5
    Timer timers_[2];
    uint64_t generated_ = 0;
};

}  // namespace pc
