// The YM3014B stage: the serial word and the value the DAC makes of a sample.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "opl2/ym3014b.h"

namespace {

TEST(Ym3014b, MapsSamplesAsItsExponentDropsBits) {
    struct Case {
        int32_t in;
        uint16_t word;  // exponent << 10 | mantissa with its sign bit inverted
        int16_t out;
    };
    const Case cases[] = {
        {0, 1 << 10 | 0x200, 0},
        {1, 1 << 10 | 0x201, 1},
        {-1, 1 << 10 | 0x1FF, -1},
        {511, 1 << 10 | 0x3FF, 511},
        {-512, 1 << 10 | 0x000, -512},
        {512, 2 << 10 | 0x300, 512},
        {513, 2 << 10 | 0x300, 512},      // one bit dropped
        {-513, 2 << 10 | 0x0FF, -514},    // truncated toward minus infinity
        {1023, 2 << 10 | 0x3FF, 1022},
        {1024, 3 << 10 | 0x300, 1024},
        {4095, 4 << 10 | 0x3FF, 4088},
        {8191, 5 << 10 | 0x3FF, 8176},
        {16383, 6 << 10 | 0x3FF, 16352},
        {16384, 7 << 10 | 0x300, 16384},  // six bits dropped from here on
        {25397, 7 << 10 | 0x38C, 25344},
        {32767, 7 << 10 | 0x3FF, 32704},
        {-32768, 7 << 10 | 0x000, -32768},
        {40000, 7 << 10 | 0x3FF, 32704},   // saturated first
        {-40000, 7 << 10 | 0x000, -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opl2::ym3014b_word(c.in), c.word) << c.in;
        EXPECT_EQ(opl2::ym3014b(c.in), c.out) << c.in;
    }
}

TEST(Ym3014b, EverySixteenBitValueKeepsTenSignificantBits) {
    for (int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const int16_t out = opl2::ym3014b(v);
        const auto magnitude = static_cast<uint32_t>(v < 0 ? ~v : v);
        const int dropped = std::max(0, static_cast<int>(std::bit_width(magnitude)) - 9);
        ASSERT_EQ(out % (1 << dropped), 0) << v;
        ASSERT_LE(out, v) << v;
        ASSERT_LT(v - out, 1 << dropped) << v;
        ASSERT_EQ(opl2::ym3014b_value(opl2::ym3014b_word(out)), out) << "a value the DAC plays stays as it is";
    }
}

}  // namespace
