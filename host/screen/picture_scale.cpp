#include "host/screen/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host {

std::optional<Scaler> scaler_named(std::string_view name) {
    for (Scaler s : {Scaler::sharp, Scaler::nearest}) {
        if (name == scaler_name(s)) return s;
    }
    return std::nullopt;
}

SharpScale sharp_scale(int w, int h, int pw, int ph) {
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return {};
    SharpScale s;
    s.kx = std::max(1, (w + pw - 1) / pw);
    s.ky = std::max(1, (h + ph - 1) / ph);
    s.exact = w == s.kx * pw && h == s.ky * ph;
    return s;
}

std::vector<uint8_t> scan_line_mask(int height) {
    if (height < kTubeLines * kLeastPixelsPerScanLine) return {};
    constexpr double kDarkest = 0.25;  // between two lines
    constexpr double kBeamWidth = 0.22;  // the beam's deviation, in lines
    constexpr double kGain = 1.2;      // so that a line's middle is at full brightness
    constexpr int kSteps = 8;          // samples of the beam across a pixel's height
    const double pitch = double(height) / kTubeLines;
    std::vector<uint8_t> mask(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The beam's brightness averaged over the pixel's height.
        double sum = 0;
        for (int s = 0; s < kSteps; ++s) {
            const double at = (y + (s + 0.5) / kSteps) / pitch;
            const double phase = at - std::floor(at);  // 0 and 1: between lines
            const double beam = std::exp(-0.5 * std::pow((phase - 0.5) / kBeamWidth, 2));
            sum += kDarkest + (1 - kDarkest) * beam;
        }
        mask[std::size_t(y)] = uint8_t(std::lround(255 * std::min(1.0, kGain * sum / kSteps)));
    }
    return mask;
}

namespace {

// One new pixel's share of the old ones along an axis, in units of 1/from.
struct Share {
    int first = 0;                // the first old pixel it covers
    std::vector<uint32_t> weights;  // of it and the ones after; they add up to from
};

// Old pixel i covers [i * to, (i + 1) * to) and new pixel j [j * from, (j + 1) * from)
// on a common scale.
std::vector<Share> shares(int from, int to) {
    std::vector<Share> out(static_cast<std::size_t>(to));
    for (int j = 0; j < to; ++j) {
        const int64_t begin = int64_t(j) * from;
        const int64_t end = begin + from;
        Share& share = out[std::size_t(j)];
        share.first = int(begin / to);
        for (int64_t i = share.first; i * to < end; ++i) {
            const int64_t overlap = std::min(end, (i + 1) * to) - std::max(begin, i * to);
            share.weights.push_back(uint32_t(overlap));
        }
    }
    return out;
}

}  // namespace

void area_scale(const RgbImage& picture, int width, int height, RgbImage& out) {
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 0);
    if (out.pixels.empty() || picture.width <= 0 || picture.height <= 0) return;
    const std::vector<Share> columns = shares(picture.width, out.width);
    const std::vector<Share> rows = shares(picture.height, out.height);
    // Across first, into sums of up to 255 x picture.width a sample.
    std::vector<uint64_t> across(std::size_t(out.width) * std::size_t(picture.height) * 3);
    for (int y = 0; y < picture.height; ++y) {
        uint64_t* line = &across[std::size_t(y) * std::size_t(out.width) * 3];
        for (int x = 0; x < out.width; ++x) {
            const Share& share = columns[std::size_t(x)];
            for (std::size_t k = 0; k < share.weights.size(); ++k) {
                const uint8_t* p = picture.at(share.first + int(k), y);
                for (int c = 0; c < 3; ++c) line[std::size_t(x) * 3 + std::size_t(c)] += uint64_t{share.weights[k]} * p[c];
            }
        }
    }
    const uint64_t whole = uint64_t(picture.width) * uint64_t(picture.height);
    for (int y = 0; y < out.height; ++y) {
        const Share& share = rows[std::size_t(y)];
        uint8_t* line = &out.pixels[std::size_t(y) * std::size_t(out.width) * 3];
        for (std::size_t i = 0; i < std::size_t(out.width) * 3; ++i) {
            uint64_t sum = 0;
            for (std::size_t k = 0; k < share.weights.size(); ++k) {
                sum += uint64_t{share.weights[k]} * across[(std::size_t(share.first) + k) * std::size_t(out.width) * 3 + i];
            }
            line[i] = uint8_t((sum + whole / 2) / whole);
        }
    }
}

}  // namespace host
