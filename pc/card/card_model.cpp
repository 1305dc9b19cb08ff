#include "pc/card/card_model.h"

#include <array>

namespace pc {

// Where the figures come from. The corners and slopes are the figures commonly
// published for each card, taken from measurements of real boards (we measured no
// board ourselves): after the DSP's DAC, a
// second-order (12 dB an octave) low-pass at 3.8 kHz on the 1.0 and 1.5, 4.8 kHz
// on the 2.0 and 3.2 kHz on the Pro; after the YM3014B, a first-order (6 dB an
// octave) low-pass at 12 kHz on the 1.x and 2.0 and 8 kHz on the Pro.
//
// Where sources disagree: one published measurement of a 2.0 found no low-pass on
// its voice at all. We follow the 4.8 kHz figure, the one given for the model.
//
// Our choices, where nothing is published that we know of: the voice filter's Q of
// 1/sqrt(2) (Butterworth, as a unity-gain Sallen-Key stage of the time is built;
// the figures give only the corner and the slope); the FM-to-voice balance of 1 : 1,
// each DAC's full scale the output's (the 1.x and 2.0 have no mixer to set them;
// the Pro's mixer chip does, and we take its two levels equal); and the output
// capacitor, a first-order high-pass at 4 Hz (a time constant of 39.8 ms).
namespace {

constexpr double kButterworthQ = 0.70710678118654752;
constexpr double kCouplingHz = 4;

struct Model {
    CardModel model;
    std::string_view name;
    std::string_view summary;
    AnalogueStage stage;
};

const std::array<Model, 4> kModels = {{
    {CardModel::Sb1, "sb1", "Sound Blaster 1.0/1.5: voice 3.8 kHz 2nd-order low-pass, FM 12 kHz 1st-order",
     {3'800, kButterworthQ, 12'000, 1, 1, kCouplingHz}},
    {CardModel::Sb2, "sb2", "Sound Blaster 2.0: voice 4.8 kHz 2nd-order low-pass, FM 12 kHz 1st-order",
     {4'800, kButterworthQ, 12'000, 1, 1, kCouplingHz}},
    {CardModel::SbPro, "sbpro", "Sound Blaster Pro: voice 3.2 kHz 2nd-order low-pass, FM 8 kHz 1st-order",
     {3'200, kButterworthQ, 8'000, 1, 1, kCouplingHz}},
    {CardModel::None, "none", "no analogue stage: the bare samples, the voice interpolated, no filter",
     {0, 0, 0, 1, 1, 0}},
}};

const Model& model_of(CardModel model) {
    for (const Model& m : kModels) {
        if (m.model == model) return m;
    }
    return kModels[1];
}

constexpr std::array<CardModel, 4> kOrder = {CardModel::Sb1, CardModel::Sb2, CardModel::SbPro, CardModel::None};

}  // namespace

std::span<const CardModel> card_models() { return kOrder; }

std::string_view card_model_name(CardModel model) { return model_of(model).name; }

std::optional<CardModel> card_model_named(std::string_view name) {
    for (const Model& m : kModels) {
        if (m.name == name) return m.model;
    }
    return std::nullopt;
}

std::string_view card_model_summary(CardModel model) { return model_of(model).summary; }

const AnalogueStage& analogue_stage(CardModel model) { return model_of(model).stage; }

}  // namespace pc
