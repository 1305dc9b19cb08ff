// The Yamaha YM3812 (OPL2) FM synthesiser, sample for sample: 18 operator slots in
// the chip's own order each sample, its envelope generator, LFOs and noise, rhythm
// mode, CSM keying from its own timer 1, and the pipeline of its output. Knows no
// time but its own samples at 3,579,545 / 72 = 49,716 Hz. Used by one thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "opl2/tables.h"

namespace opl2 {

inline constexpr uint32_t kClockHz = 3'579'545;
inline constexpr uint32_t kSampleHz = 49'716;  // kClockHz / 72

class Ym3812 {
public:
    Ym3812();

    // Power-on state: every register 0, every operator released to silence.
    void reset();
    // A register write; it acts from the next sample generated (the channel
    // frequency and key registers at their slot within it, the chip's latch).
    void write(uint8_t reg, uint8_t value);
    // One sample of output: the plain sum of the audible operators, formed during
    // the previous sample (the chip's pipeline), not clamped.
    int32_t next_sample();
    // The next out.size() samples, saturated to 16 bits.
    void generate(std::span<int16_t> out);

private:
    enum class Stage : uint8_t { Attack, Decay, Sustain, Release };

    struct Slot {
        // 20-35
        bool tremolo = false;
        bool vibrato = false;
        bool sustaining = false;  // EG type
        bool key_scale_rate = false;
        uint8_t multiple = 0;  // doubled
        // 40-55
        uint8_t key_scale_level = 0;
        uint8_t total_level = 0;
        // 60-95
        uint8_t attack = 0;
        uint8_t decay = 0;
        uint8_t sustain_level = 0;
        uint8_t release = 0;
        // E0-F5
        uint8_t waveform = 0;

        uint32_t phase = 0;  // 19 bits
        uint16_t attenuation = 0x1FF;
        Stage stage = Stage::Release;
        bool drum_key = false;
        int16_t out = 0;
        int16_t last_out = 0;
        int16_t heard = 0;  // out, or 0 while the envelope is off
    };

    struct Channel {
        uint16_t fnum = 0;
        uint8_t block = 0;
        bool key = false;
        uint8_t feedback = 0;
        bool additive = false;
        // Writes to A0-A8 and B0-B8 wait for the channel's slot.
        bool a_pending = false;
        bool b_pending = false;
        uint8_t a_value = 0;
        uint8_t b_value = 0;
    };

    void write_slot(int slot, uint8_t group, uint8_t value);
    void latch_channel(int channel);
    void process_slot(int s);
    void step_envelope(Slot& slot, const Channel& ch, bool key);
    int16_t operator_out(const Slot& slot, uint32_t phase, uint16_t eg) const;
    void step_noise() {
        const uint32_t bit = (noise_ ^ (noise_ >> 14)) & 1;
        noise_ = (noise_ >> 1) | (bit << 22);
    }
    void clock_timer();

    const Tables& tables_;
    std::array<Slot, 18> slots_{};
    std::array<Channel, 9> channels_{};

    bool wave_select_ = false;  // 01 bit 5
    bool csm_ = false;          // 08 bit 7
    bool note_select_ = false;  // 08 bit 6
    bool deep_tremolo_ = false;  // BD bit 7
    bool deep_vibrato_ = false;  // BD bit 6
    bool rhythm_ = false;        // BD bit 5

    uint32_t sample_ = 0;  // free-running
    uint32_t eg_counter_ = 0;
    uint8_t eg_low_bits_ = 0;
    bool eg_counting_ = false;
    bool eg_skip_ = false;
    uint16_t tremolo_pos_ = 0;
    uint8_t tremolo_ = 0;
    uint8_t vibrato_pos_ = 0;
    uint32_t noise_ = 1;

    // Rhythm phase bits: hi-hat 2, 3, 7, 8 and cymbal 3, 5.
    bool hh2_ = false, hh3_ = false, hh7_ = false, hh8_ = false;
    bool tc3_ = false, tc5_ = false;

    // Timer 1, counted here for CSM.
    uint8_t timer1_preset_ = 0;
    uint8_t timer1_count_ = 0;
    bool timer1_running_ = false;
    bool csm_key_ = false;

    int32_t formed_ = 0;  // the sum formed during the last sample
};

}  // namespace opl2
