#include "pc/card/output_stage.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace pc {

namespace {

// Below this a decaying filter state is taken as silence, before it turns into the
// denormal numbers that take the processor a hundred times as long.
constexpr double kSilent = 1e-30;

double flushed(double x) { return std::abs(x) < kSilent ? 0.0 : x; }

}  // namespace

OutputStage::OutputStage(const AnalogueStage& stage, double output_hz)
    : output_hz_(output_hz), fm_gain_(stage.fm_gain), voice_gain_(stage.voice_gain) {
    if (stage.fm_corner_hz > 0) {
        // H(z) = (b0 + b1/z) / (1 + a1/z), its magnitude the analogue filter's,
        // 1 / sqrt(1 + (f / fc)^2), at 0 Hz (1), at the corner (1/2 squared) and at
        // half the rate. Those three give the pole: with c the cosine of the
        // corner's angle, ((1 + a1) / (1 - a1))^2 = (1 - c)(1/2 - n) / ((1 + c)(1 - 1/2)),
        // n the magnitude squared at half the rate; then the zero from the two ends.
        const double ratio = output_hz / 2 / stage.fm_corner_hz;
        const double top = 1 / (1 + ratio * ratio);
        const double c = std::cos(2 * std::numbers::pi * stage.fm_corner_hz / output_hz);
        const double rho = std::sqrt((1 - c) * (0.5 - top) / ((1 + c) * 0.5));
        fm_a1_ = (rho - 1) / (rho + 1);
        const double at_dc = 1 + fm_a1_;
        const double at_top = std::sqrt(top) * (1 - fm_a1_);
        fm_b0_ = (at_dc + at_top) / 2;
        fm_b1_ = (at_dc - at_top) / 2;
    }
    if (stage.coupling_hz > 0) {
        coupling_seconds_ = 1 / (2 * std::numbers::pi * stage.coupling_hz);
        pole_ = std::exp(-1 / (coupling_seconds_ * output_hz));
    }
}

double OutputStage::fm_response(double hz) const {
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / output_hz_);
    return std::abs((fm_b0_ + fm_b1_ * z) / (1.0 + fm_a1_ * z));
}

uint64_t OutputStage::mix(std::span<const int16_t> fm, std::span<const float> voice, std::span<int16_t> out) {
    const bool coupled = coupling_seconds_ > 0;
    uint64_t clipped = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = fm[i];
        const double f = flushed(fm_b0_ * x + fm_b1_ * fm_x1_ - fm_a1_ * fm_y1_);
        fm_x1_ = x;
        fm_y1_ = f;
        const double m = fm_gain_ * f + (voice.empty() ? 0.0 : voice_gain_ * voice[i]);
        double y = m;
        if (coupled) {
            y = flushed(m - mix_x1_ + pole_ * mix_y1_);
            mix_x1_ = m;
            mix_y1_ = y;
        }
        // Rounded to nearest; anything past the 16 bits is clipped and counted.
        const double rounded = std::trunc(y + (y >= 0 ? 0.5 : -0.5));
        const double kept = std::clamp(rounded, -32768.0, 32767.0);
        clipped += kept != rounded ? 1 : 0;
        out[i] = static_cast<int16_t>(kept);
    }
    return clipped;
}

}  // namespace pc
