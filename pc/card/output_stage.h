// The card's analogue stage where its two DACs meet, at the OPL2's rate: the FM's
// low-pass after the YM3014B, the balance of FM and voice (the voice comes already
// through its own filter, HeldVoice), and the output capacitor, which lets no held
// level through for long. Then the 16-bit sample the output ring takes. Used by one
// thread (the mixer's chip thread).
#pragma once

#include <cstdint>
#include <span>

#include "pc/card/card_model.h"

namespace pc {

class OutputStage {
public:
    OutputStage(const AnalogueStage& stage, double output_hz);

    // Mixes fm and voice (empty: silent) into out, all of one length; returns how
    // many samples were clipped.
    uint64_t mix(std::span<const int16_t> fm, std::span<const float> voice, std::span<int16_t> out);

    // The FM's low-pass as the stage makes it: a first-order filter with the
    // analogue one's response at 0 Hz, at its corner and at half the output's rate.
    double fm_response(double hz) const;
    // The output capacitor's time constant, in seconds (0: none).
    double coupling_seconds() const { return coupling_seconds_; }

private:
    double output_hz_ = 0;
    // The FM's low-pass: y = b0 x + b1 x[-1] - a1 y[-1].
    double fm_b0_ = 1, fm_b1_ = 0, fm_a1_ = 0;
    double fm_x1_ = 0, fm_y1_ = 0;
    double fm_gain_ = 1, voice_gain_ = 1;
    // The capacitor: y = x - x[-1] + pole y[-1], a held level falls by pole a sample.
    double coupling_seconds_ = 0;
    double pole_ = 0;
    double mix_x1_ = 0, mix_y1_ = 0;
};

}  // namespace pc
