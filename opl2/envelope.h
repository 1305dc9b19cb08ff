// The envelope generator: one attenuation per operator, stepped once a sample by
// the chip's global envelope clock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace opl2 {

// The clock that all operators share. Every second sample counts; which rates
// step in a sample, and by how much, follows from its 18-bit counter.
class EnvelopeClock {
public:
    EnvelopeClock() { reset(); }
    void reset();

    // Before the slots of sample number n.
    void begin_sample(uint64_t n);
    // After them.
    void end_sample();

    // How an effective rate (0-63) steps in this sample: -1 not at all, else the
    // step's exponent 0-3 (0 and 1 are the smallest step).
    int8_t step(uint8_t rate) const { return steps_[rate]; }

private:
    uint32_t counter_ = 0;   // what the next counting sample reads
    uint8_t low_bits_ = 0;   // of the counter, as the last counting sample left it
    bool counting_ = false;  // this sample counts
    bool skip_ = false;      // the wrap reads 0 once, then skips 1
    bool powered_on_ = true;  // before the first count, which wraps without a skip
    const int8_t* steps_ = nullptr;
};

enum class Stage : uint8_t { Attack, Decay, Sustain, Release };

inline constexpr uint8_t kFastestRate = 60;  // and above: a key-on jumps to full level

// Effective rates (0-63) from a register rate, the key-scale rate bit and the
// channel's key-scale value; a register rate of 0 never moves.
uint8_t effective_rate(uint8_t register_rate, bool key_scale_rate, uint8_t key_scale_value);

struct Envelope {
    static constexpr uint16_t kMax = 0x1FF;

    uint16_t attenuation = kMax;  // 9 bits, 0.1875 dB each
    Stage stage = Stage::Release;
    // Effective rates of the four stages; sustain's is 0 for a sustaining note.
    std::array<uint8_t, 4> rate{};
    uint8_t sustain_level = 0;  // 0-15; 15 is the bottom, 31

    // Silent for good until keyed: nothing to step.
    bool resting() const { return stage == Stage::Release && attenuation == kMax; }
    // Its top six bits are set: heard as nothing.
    bool off() const { return (attenuation >> 3) == 0x3F; }

    // One step, keyed or not. Returns true when a key restarts the attack (the
    // operator's phase then starts again).
    bool step(bool key, const EnvelopeClock& clock);
};

// Inlined into each slot's code: it runs 18 times a sample.
[[gnu::always_inline]] inline bool Envelope::step(bool key, const EnvelopeClock& clock) {
    int att = attenuation;
    const int8_t e = clock.step(rate[static_cast<std::size_t>(stage)]);
    // A step adds 1, 2 or 4 outside the attack.
    const int add = e < 0 ? 0 : 1 << std::max(e - 1, 0);
    switch (stage) {
    case Stage::Attack:
        // Leaving the attack moves nothing in that step.
        if (!key) {
            stage = Stage::Release;
        } else if (att == 0) {
            stage = Stage::Decay;
        } else if (e >= 0 && rate[0] < kFastestRate) {
            // An eighth, a quarter or a half of the way to full level.
            att += ~att >> (4 - std::max<int>(e, 1));
        }
        break;
    case Stage::Decay: {
        const int bottom = sustain_level == 15 ? 31 : sustain_level;
        if (key && (att >> 4) == bottom) {
            stage = Stage::Sustain;
            break;
        }
        att = off() ? kMax : att + add;
        if (!key) stage = Stage::Release;
        break;
    }
    case Stage::Sustain:
        att = off() ? kMax : att + add;
        if (!key) stage = Stage::Release;
        break;
    case Stage::Release:
        if (key) {
            stage = Stage::Attack;
            attenuation = rate[0] >= kFastestRate ? 0 : off() ? kMax : attenuation;
            return true;
        }
        att = off() ? kMax : att + add;
        break;
    }
    attenuation = static_cast<uint16_t>(att);
    return false;
}

}  // namespace opl2
