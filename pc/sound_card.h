// The Sound Blaster as its resident drivers see it: the OPL2's registers and the
// DSP's digital channel, both on machine time.
#pragma once

#include <cstdint>
#include <span>

#include "pc/audio_ring.h"
#include "pc/machine.h"

namespace pc {

// A sample rate as an exact ratio: numerator / denominator samples per second.
// A DSP time constant TC gives 1,000,000 / (256 - TC).
struct SampleRate {
    uint32_t numerator = 22'050;
    uint32_t denominator = 1;
};

class SoundCard {
public:
    virtual ~SoundCard() = default;

    virtual uint16_t base_port() const = 0;
    virtual uint8_t irq() const = 0;  // 0: the interrupt reaches no line

    // A register write to the OPL2, landing on the sample of machine().now().
    virtual void opl_write(uint8_t reg, uint8_t value) = 0;

    // The DSP's digital channel. Mono signed 16-bit samples played from start on at
    // rate, after whatever was queued before (start is not before the end of it).
    // Silent while the DSP's speaker is off.
    virtual void voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) = 0;
    // Drops what was queued to play at or after t; returns how many of the queued
    // samples had played by then.
    virtual uint64_t voice_cancel_from(Cycles t) = 0;
    // When the queued voice runs out (now or earlier when nothing is queued).
    virtual Cycles voice_queued_until() const = 0;

    // The card's mixed output at the OPL2's rate, filled as the machine runs; what
    // a front end plays or records.
    virtual AudioRing* output() { return nullptr; }
};

// Puts the card that the machine's configuration asks for into the machine, with
// its drivers resident: the FM music driver's entry point in interrupt vector 80h,
// the disk voice driver's in vector 81h.
void install_sound_card(Machine& machine);

constexpr uint8_t kFmDriverVector = 0x80;
constexpr uint8_t kVoiceDriverVector = 0x81;

}  // namespace pc
