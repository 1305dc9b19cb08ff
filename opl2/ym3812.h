// The Yamaha YM3812 (OPL2) FM synthesiser, sample for sample: its 18 operator
// slots in the chip's own order every sample, the envelope generator, tremolo,
// vibrato and noise, rhythm mode, CSM keying from its own count of timer 1, and
// the pipeline of its output. Knows no time but its own samples, 3,579,545 / 72 =
// 49,716 a second. Used by one thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "opl2/envelope.h"
#include "opl2/tables.h"

namespace opl2 {

inline constexpr uint32_t kClockHz = 3'579'545;
inline constexpr uint32_t kSampleHz = 49'716;  // kClockHz / 72

class Ym3812 {
public:
    Ym3812();

    // Power-on state: every register 0, every operator released to silence.
    void reset();
    // A register write, between two samples. It acts on the next sample; the
    // frequency and key registers (A0-B8) at their channel's slot within it.
    void write(uint8_t reg, uint8_t value);
    // The next sample: the plain sum of the audible operators as the chip formed
    // it during the sample before (its pipeline), not clamped.
    int32_t next_sample();
    // The next out.size() samples, saturated to 16 bits.
    void generate(std::span<int16_t> out);

private:
    struct Slot {
        // Registers 20-35, 40-55, E0-F5.
        bool tremolo = false;
        bool vibrato = false;
        bool sustaining = false;  // EG type
        bool key_scale_rate = false;
        uint8_t multiple = 1;  // doubled
        uint8_t key_scale_level = 0;
        uint8_t total_level = 0;
        uint8_t attack = 0, decay = 0, release = 0;  // registers 60-95
        uint8_t waveform = 0;

        // What the registers make of the channel's frequency.
        uint16_t level = 0;      // total level and key scaling, in attenuation steps
        uint32_t increment = 0;  // of the phase, per sample

        Envelope envelope;
        uint32_t phase = 0;  // 19 bits; the top 10 play
        bool drum_key = false;
        int16_t out = 0;       // this sample's output
        int16_t last_out = 0;  // the one before (feedback)
        int16_t heard = 0;     // out, or 0 while the envelope is off
        uint8_t weight = 0;    // how often the sum takes it
    };

    struct Channel {
        uint16_t fnum = 0;
        uint8_t block = 0;
        bool key = false;
        uint8_t feedback = 0;
        bool additive = false;
        // A0-A8 and B0-B8 as written, held for the channel's slot.
        uint8_t a = 0;
        uint8_t b = 0;
    };

    void write_operator(int slot, uint8_t group, uint8_t value);
    void write_rhythm(uint8_t value);
    void latch(int channel);
    // What depends on the channel's frequency and the slot's registers.
    void update_rates(int slot);
    void update_level(int slot);
    void update_increment(int slot);
    void update_weights();
    // Runs slot s for this sample, adding what the output's sum takes of it.
    template <int s>
    void run_slot(int32_t& sum);
    void clock_timer();

    const Tables& tables_;
    std::array<Slot, 18> slots_{};
    std::array<Channel, 9> channels_{};
    uint16_t latch_pending_ = 0;  // a bit a channel

    bool wave_select_ = false;   // 01 bit 5
    bool csm_ = false;           // 08 bit 7
    bool note_select_ = false;   // 08 bit 6
    bool deep_tremolo_ = false;  // BD bit 7
    bool deep_vibrato_ = false;  // BD bit 6
    bool rhythm_ = false;        // BD bit 5

    uint64_t sample_ = 0;  // number of the next sample
    EnvelopeClock clock_;
    uint8_t tremolo_position_ = 0;  // 0-209
    uint8_t tremolo_ = 0;           // this sample's attenuation
    uint8_t vibrato_position_ = 0;  // 0-7
    uint32_t noise_ = 1;            // 23 bits; bit k is the noise at slot k

    // The phase bits that rhythm mode mixes: hi-hat 2, 3, 7, 8; cymbal 3, 5.
    uint32_t hihat_phase_ = 0;
    uint32_t cymbal_phase_ = 0;

    // Timer 1, for CSM.
    uint8_t timer1_preset_ = 0;
    uint8_t timer1_count_ = 0;
    bool timer1_running_ = false;
    bool csm_key_ = false;  // every operator keyed for this sample's step

    int32_t formed_ = 0;  // the sum formed during the last sample
};

}  // namespace opl2
