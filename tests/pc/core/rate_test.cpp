#include "pc/core/rate.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace pc {
namespace {

constexpr SampleRate kRates[] = {{22'050, 1}, {1'000'000, 256 - 0x9C}, {1'000'000, 256 - 0xD2},
                                 {kPitHz, kCyclesPerOplSample}, {44'100, 1}, {1, 1}, {4'000'000'000u, 7}};

TEST(Rate, DurationEndsOnTheCycleTheNextSampleBegins) {
    // Sample j begins at j * kPitHz * den / num. n samples last until the first
    // cycle at or after sample n begins, and not a cycle longer: exact at every
    // count, however the rate divides the clock.
    for (const SampleRate rate : kRates) {
        for (uint64_t n : {1ull, 2ull, 3ull, 99ull, 22'050ull, 1'000'003ull, 1ull << 40}) {
            const Cycles d = duration_of(n, rate);
            EXPECT_GT(samples_begun_before(d + 1, rate), n) << rate.numerator << "/" << rate.denominator;
            EXPECT_LE(samples_begun_before(d - 1, rate), n) << rate.numerator << "/" << rate.denominator;
            EXPECT_GE(sample_at(d, rate), n);
            EXPECT_LE(start_of(n, rate), d);
            EXPECT_LE(sample_at(start_of(n, rate), rate), n);
        }
        EXPECT_EQ(duration_of(0, rate), 0u);
        EXPECT_EQ(samples_begun_before(0, rate), 0u);
    }
    // 1,193,182 / 22,050 = 54.1 cycles a sample.
    EXPECT_EQ(duration_of(1, SampleRate{22'050, 1}), 55u);
    EXPECT_EQ(samples_begun_before(54, SampleRate{22'050, 1}), 1u);
    EXPECT_EQ(samples_begun_before(55, SampleRate{22'050, 1}), 2u);
    EXPECT_EQ(sample_at(54, SampleRate{22'050, 1}), 0u);
}

TEST(Rate, WideProductsDoNotOverflow) {
    // A day of machine time at a million per second, and a huge count at a slow rate.
    const Cycles day = Cycles{kPitHz} * 86'400;
    EXPECT_EQ(sample_at(day, SampleRate{1'000'000, 1}), 86'400'000'000ull);
    EXPECT_EQ(duration_of(uint64_t{1} << 50, SampleRate{1, 1}), (uint64_t{1} << 50) * kPitHz);
    EXPECT_EQ(scale_down(UINT64_MAX, UINT64_MAX, UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(scale_up(1, 1, 24), 1u);
    EXPECT_EQ(scale_up(24, 1, 24), 1u);
    EXPECT_EQ(scale_up(25, 1, 24), 2u);
}

TEST(Rate, OplSamplesAreTwentyFourCycles) {
    EXPECT_EQ(sample_at(24 * 1000 + 23, kOplRate), 1000u);
    EXPECT_EQ(duration_of(1000, kOplRate), 24'000u);
    EXPECT_DOUBLE_EQ(kOplSamplesPerSecond, 1'193'182.0 / 24.0);
}

TEST(CarriedRate, PiecesAddUpToTheWhole) {
    // Processor clocks at 33 MHz into machine cycles, charged in uneven pieces.
    for (const uint64_t piece : {1ull, 7ull, 27ull, 1000ull, 33'000'001ull}) {
        CarriedRate rate(kPitHz, 33'000'000);
        uint64_t total = 0, given = 0;
        while (given < 100'000'000) {
            total += rate.take(piece);
            given += piece;
        }
        EXPECT_EQ(total, scale_down(given, kPitHz, 33'000'000)) << piece;
        EXPECT_EQ(rate.remainder(), given * kPitHz % 33'000'000) << piece;
    }
}

}  // namespace
}  // namespace pc
