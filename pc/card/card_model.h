// The card models: the analogue stage behind the DSP's DAC and the YM3014B, as each
// card had it. Each model's figures and where they come from are in card_model.cpp
// (and the README's table).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "pc/core/machine_config.h"

namespace pc {

struct AnalogueStage {
    // The voice's second-order low-pass after the DAC: its corner and Q. 0 Hz: none.
    double voice_corner_hz = 0;
    double voice_q = 0;
    // The FM's first-order low-pass after the YM3014B. 0 Hz: none.
    double fm_corner_hz = 0;
    // The level of each at the mix, full scale of its DAC to full scale of the output.
    double fm_gain = 1;
    double voice_gain = 1;
    // The output capacitor: a first-order high-pass on the mix. 0 Hz: none.
    double coupling_hz = 0;
};

std::span<const CardModel> card_models();
std::string_view card_model_name(CardModel model);
std::optional<CardModel> card_model_named(std::string_view name);
// A line on the model for a program's help: what card it is and its filters.
std::string_view card_model_summary(CardModel model);
const AnalogueStage& analogue_stage(CardModel model);

}  // namespace pc
