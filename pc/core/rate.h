// Counts at a rate versus machine time, in exact integer arithmetic: samples at a
// sample rate, milliseconds, dots of the VGA clock, processor clocks. Rates are
// ratios of integers; nothing is truncated on the way, and a conversion made in
// pieces carries its remainder so that the pieces add up to the whole.
#pragma once

#include <cstdint>

#include "pc/time.h"

namespace pc {

// A rate as an exact ratio: numerator / denominator per second. A DSP time
// constant TC gives 1,000,000 / (256 - TC) samples per second.
struct SampleRate {
    uint32_t numerator = 22'050;
    uint32_t denominator = 1;
};

// floor(x * mul / div) and ceil(x * mul / div), without overflow for any 64-bit x
// and multipliers up to 64 bits.
constexpr uint64_t scale_down(uint64_t x, uint128_t mul, uint128_t div) {
    return static_cast<uint64_t>(uint128_t{x} * mul / div);
}
constexpr uint64_t scale_up(uint64_t x, uint128_t mul, uint128_t div) {
    return static_cast<uint64_t>((uint128_t{x} * mul + div - 1) / div);
}

// The machine time that n samples at rate last: the cycle the n-th one ends on,
// rounded up.
constexpr Cycles duration_of(uint64_t n, SampleRate rate) {
    return scale_up(n, uint128_t{kPitHz} * rate.denominator, rate.numerator);
}
// How many samples of a run at rate that starts at cycle 0 have begun before t
// (sample j begins at j * kPitHz * den / num).
constexpr uint64_t samples_begun_before(Cycles t, SampleRate rate) {
    return scale_up(t, rate.numerator, uint128_t{kPitHz} * rate.denominator);
}
// The sample at rate that machine time t falls in.
constexpr uint64_t sample_at(Cycles t, SampleRate rate) {
    return scale_down(t, rate.numerator, uint128_t{kPitHz} * rate.denominator);
}
// The machine time sample n at rate begins on, rounded down.
constexpr Cycles start_of(uint64_t n, SampleRate rate) {
    return scale_down(n, uint128_t{kPitHz} * rate.denominator, rate.numerator);
}

// The OPL2's own rate, exactly 24 machine cycles a sample; as a double only for
// resamplers that work in floating point.
constexpr SampleRate kOplRate{kPitHz, kCyclesPerOplSample};
constexpr double kOplSamplesPerSecond = static_cast<double>(kPitHz) / kCyclesPerOplSample;

// A count at rate taken from machine time in pieces (work charged a little at a
// time): the remainder of each piece goes into the next, so that any split of the
// same total gives the same sum.
class CarriedRate {
public:
    // mul / div: the count per cycle, or the cycles per count.
    constexpr CarriedRate(uint64_t mul, uint64_t div) : mul_(mul), div_(div) {}
    constexpr uint64_t take(uint64_t x) {
        const uint128_t scaled = uint128_t{x} * mul_ + remainder_;
        remainder_ = static_cast<uint64_t>(scaled % div_);
        return static_cast<uint64_t>(scaled / div_);
    }
    constexpr uint64_t remainder() const { return remainder_; }

private:
    uint64_t mul_;
    uint64_t div_;
    uint64_t remainder_ = 0;
};

}  // namespace pc
