// True-colour pictures of 320x200 for the colour reduction: smooth gradients with
// shaded discs that move from frame to frame, the kind of picture in which a palette
// too coarse shows as bands and blotches.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace test_support {

constexpr size_t kColourFrameBytes = 320 * 200 * 3;

// Frame n of a clip, as RGB24 rows of 320; with still_background, only the discs move.
inline std::vector<uint8_t> colour_frame(int n, bool still_background = false) {
    constexpr int kW = 320, kH = 200;
    struct Disc {
        double x, y, dx, dy, radius, r, g, b;
    };
    const Disc discs[] = {
        {70, 60, 9, 4, 42, 1.00, 0.55, 0.15},
        {230, 130, -7, -3, 36, 0.20, 0.45, 1.00},
        {160, 100, 3, -6, 28, 0.30, 0.95, 0.35},
    };
    std::vector<uint8_t> rgb(size_t{kW} * kH * 3);
    const double phase = still_background ? 0.0 : 0.35 * n;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double c[3] = {
                0.15 + 0.75 * x / (kW - 1),
                0.10 + 0.70 * y / (kH - 1) * (0.6 + 0.4 * std::cos(phase + x / 90.0)),
                0.50 + 0.40 * std::sin(phase + (x + 2.0 * y) / 110.0),
            };
            for (const Disc& d : discs) {
                const double u = (x - (d.x + d.dx * n)) / d.radius, v = (y - (d.y + d.dy * n)) / d.radius;
                const double rr = u * u + v * v;
                if (rr >= 1) continue;
                // A sphere lit from the upper left, with a highlight.
                const double z = std::sqrt(1 - rr);
                const double light = std::max(0.0, (-0.5 * u - 0.6 * v + 0.62 * z));
                const double shade = 0.12 + 0.88 * light, spot = std::pow(light, 24) * 0.6;
                c[0] = d.r * shade + spot, c[1] = d.g * shade + spot, c[2] = d.b * shade + spot;
            }
            uint8_t* p = rgb.data() + 3 * (size_t(y) * kW + x);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp(std::lround(c[k] * 255), 0L, 255L));
        }
    }
    return rgb;
}

// Peak signal-to-noise ratio of b against a (RGB24 of the same size), in dB; 99 when
// they are equal.
inline double psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double total = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = double(a[i]) - double(b[i]);
        total += d * d;
    }
    if (total == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(bytes) / total);
}

// The largest root-mean-square error of b against a over any 8x8 block of pixels (at
// any position, all three components), in 8-bit steps: what an eye finds first where
// a smooth area has been given colours it does not have.
inline double worst_block(const uint8_t* a, const uint8_t* b, int width = 320, int height = 200) {
    constexpr int kBlock = 8;
    // Sums of squared errors over the rectangles from the origin.
    std::vector<double> sum(size_t(width + 1) * (height + 1), 0.0);
    for (int y = 0; y < height; ++y) {
        double row = 0;
        for (int x = 0; x < width; ++x) {
            const size_t i = 3 * (size_t(y) * width + x);
            for (int k = 0; k < 3; ++k) {
                const double d = double(a[i + k]) - double(b[i + k]);
                row += d * d;
            }
            sum[size_t(y + 1) * (width + 1) + x + 1] = sum[size_t(y) * (width + 1) + x + 1] + row;
        }
    }
    double worst = 0;
    for (int y = 0; y + kBlock <= height; ++y) {
        for (int x = 0; x + kBlock <= width; ++x) {
            const auto at = [&](int yy, int xx) { return sum[size_t(yy) * (width + 1) + xx]; };
            const double block = at(y + kBlock, x + kBlock) - at(y, x + kBlock) - at(y + kBlock, x) + at(y, x);
            worst = std::max(worst, block);
        }
    }
    return std::sqrt(worst / (kBlock * kBlock * 3));
}

}  // namespace test_support
