#include "opl2/envelope.h"

#include <algorithm>
#include <bit>

namespace opl2 {

namespace {

// Which of the four counting phases add one to the exponent of rates 48-63, by
// the low two bits of the rate.
constexpr uint8_t kRatePatterns[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// Steps by counting class (0-12: trailing zeros of the counter's low 13 bits;
// 13: all of them zero; 14: a sample that does not count), by the counter's low
// two bits, by effective rate.
using StepTable = std::array<std::array<std::array<int8_t, 64>, 4>, 15>;

constexpr StepTable build_steps() {
    StepTable t{};
    for (int zeros = 0; zeros < 15; ++zeros) {
        const bool counting = zeros < 14;
        for (int low = 0; low < 4; ++low) {
            for (int rate = 0; rate < 64; ++rate) {
                const int hi = rate >> 2;
                const int lo = rate & 3;
                int8_t step = -1;  // rates 0-3 (a register rate of 0) never step
                if (hi >= 12) {
                    const int e = std::min(hi - 12 + kRatePatterns[lo][low], 3);
                    step = e > 0 ? static_cast<int8_t>(e) : (counting ? 0 : -1);
                } else if (hi > 0 && counting && zeros < 13) {
                    const int sum = hi + zeros + 1;
                    if (sum == 12 || (sum == 13 && (lo & 2)) || (sum == 14 && (lo & 1))) step = 0;
                }
                t[zeros][low][rate] = step;
            }
        }
    }
    return t;
}

constexpr StepTable kSteps = build_steps();

}  // namespace

void EnvelopeClock::reset() {
    // The first counting sample reads the top value; the second reads 0.
    counter_ = 0x3FFFF;
    low_bits_ = 0;
    counting_ = false;
    skip_ = false;
    powered_on_ = true;
    steps_ = kSteps[14][0].data();
}

void EnvelopeClock::begin_sample(uint64_t n) {
    counting_ = (n & 1) != 0;
    int zeros = 14;
    if (counting_) {
        const uint32_t low = counter_ & 0x1FFF;
        zeros = low == 0 ? 13 : std::countr_zero(low);
    }
    steps_ = kSteps[static_cast<std::size_t>(zeros)][low_bits_].data();
}

void EnvelopeClock::end_sample() {
    if (!counting_) return;
    if (skip_) {
        counter_ += 2;
        skip_ = false;
    } else if (counter_ == 0x3FFFF) {
        // A wrap reads 0 once and then skips 1; not the one right after power-on.
        counter_ = 0;
        skip_ = !powered_on_;
    } else {
        ++counter_;
    }
    powered_on_ = false;
    low_bits_ = counter_ & 3;
}

uint8_t effective_rate(uint8_t register_rate, bool key_scale_rate, uint8_t key_scale_value) {
    if (register_rate == 0) return 0;
    const int rate = register_rate * 4 + (key_scale_rate ? key_scale_value : key_scale_value >> 2);
    // Above 60 only the low two bits still count.
    return static_cast<uint8_t>(rate >= kFastestRate ? kFastestRate + (rate & 3) : rate);
}

}  // namespace opl2
