// The picture of a sound on its own: a tone shows in the spectrogram at its pitch,
// on a scale where each doubling of the frequency is as tall.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "apps/sbplay/sound_picture.h"

namespace {

TEST(SoundPicture, ATonesPitchOnALogarithmicScale) {
    constexpr uint32_t kRate = 49'716;
    sbplay::SoundPicture picture(kRate);
    // A second each of 250 Hz, 1 kHz and 4 kHz, at half of full scale.
    for (const double hz : {250.0, 1000.0, 4000.0}) {
        std::vector<int16_t> tone(kRate);
        for (size_t i = 0; i < tone.size(); ++i) {
            tone[i] = int16_t(std::lround(16384 * std::sin(2 * std::numbers::pi * hz * double(i) / kRate)));
        }
        picture.add(tone);
    }
    EXPECT_EQ(picture.samples(), 3u * kRate);
    const host::RgbImage p = picture.draw("tones");
    auto at = [&](int x, int y) { return p.at(x, y); };
    auto is_wave = [&](int x, int y) { return at(x, y)[0] == 120 && at(x, y)[1] == 200 && at(x, y)[2] == 255; };
    // The plots' columns: those of the waveform.
    int left = -1, right = -1;
    for (int x = 0; x < p.width; ++x) {
        for (int y = 0; y < p.height; ++y) {
            if (!is_wave(x, y)) continue;
            if (left < 0) left = x;
            right = x;
            break;
        }
    }
    ASSERT_GE(left, 0);
    // In the middle of each second, the brightest row below the waveform.
    std::vector<int> rows;
    for (const double middle : {1 / 6.0, 3 / 6.0, 5 / 6.0}) {
        const int x = left + int(middle * (right - left));
        int below = 0;
        for (int y = 0; y < p.height; ++y) {
            if (is_wave(x, y)) below = y + 1;
        }
        int best = -1, row = 0;
        for (int y = below + 4; y < p.height; ++y) {
            const int v = at(x, y)[0] + at(x, y)[1] + at(x, y)[2];
            if (v > best) best = v, row = y;
        }
        rows.push_back(row);
    }
    EXPECT_GT(rows[0], rows[1]) << "higher is further up";
    EXPECT_GT(rows[1], rows[2]);
    EXPECT_NEAR(rows[0] - rows[1], rows[1] - rows[2], 2);
}

}  // namespace
