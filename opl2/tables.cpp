/*
 * Computes the chip's log-sine and exponent tables in floating point, then folds the one quarter
 * wave into four 1024-step waveforms that every caller shares.
 */
#include "opl2/tables.h"

#include <cmath>

namespace opl2 {

namespace {

Tables build() {
    Tables t;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
        // The half step keeps the sine off zero, where its logarithm is infinite: entry 0 comes to
        // 2137.
        const double angle = (i + 0.5) * pi / 512.0;
        t.log_sine[i] = static_cast<uint16_t>(std::lround(-std::log2(std::sin(angle)) * 256.0));
        t.exponent[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    for (int phase = 0; phase < 1024; ++phase) {
        const bool second_half = (phase & 0x200) != 0;
        const bool falling = (phase & 0x100) != 0;  // the quarter that mirrors the first
        // The complement's low byte runs the quarter backwards: phase 0x100 reads entry 255, 0x1FF
        // entry 0.
        const uint16_t quarter = t.log_sine[static_cast<uint8_t>(falling ? ~phase : phase)];
        t.waveform[0][phase] = static_cast<uint16_t>(quarter | (second_half ? kNegative : 0));
        t.waveform[1][phase] = second_half ? kSilent : quarter;
        t.waveform[2][phase] = quarter;
        t.waveform[3][phase] = falling ? kSilent : t.log_sine[phase & 0xFF];
    }
    return t;
}

}  // namespace

const Tables& tables() {
    static const Tables t = build();
    return t;
}

}  // namespace opl2
