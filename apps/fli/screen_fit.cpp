// Pictures of any size onto the 320x200 screen: resampled in linear light, one axis
// at a time. Apart from the reading of pictures, so that a fuzzing build can leave
// its per-pixel comparisons untraced.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "anim/fli_format.h"
#include "apps/fli/picture.h"

namespace fli {

namespace {

constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;

// For each target pixel, the source pixels it takes and their weights: pixel i
// takes index[k] with weight[k] for k in begin[i]..begin[i + 1].
struct Taps {
    std::vector<size_t> begin{0};
    std::vector<int> index;
    std::vector<float> weight;
};

// Target pixels 0..target-1 from the source span [start, start + length) of a line
// of size pixels: an area average where the span is the longer, bilinear where it
// is the shorter; samples beyond the line's ends repeat its edge.
Taps taps_for(int target, double start, double length, int size) {
    Taps t;
    const double step = length / target;
    auto tap = [&](int j, double w) {
        t.index.push_back(std::clamp(j, 0, size - 1));
        t.weight.push_back(float(w));
    };
    for (int i = 0; i < target; ++i) {
        if (step >= 1.0) {
            const double a = start + i * step;
            const double b = a + step;
            for (int j = int(std::floor(a)); j < int(std::ceil(b)); ++j) {
                const double cover = std::min(b, j + 1.0) - std::max(a, double(j));
                if (cover > 0) tap(j, cover / step);
            }
        } else {
            const double c = start + (i + 0.5) * step - 0.5;
            const int j = int(std::floor(c));
            const double f = c - j;
            tap(j, 1.0 - f);
            tap(j + 1, f);
        }
        t.begin.push_back(t.index.size());
    }
    return t;
}

float srgb_to_linear(uint8_t v) {
    const double c = v / 255.0;
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Linear light back to 8-bit sRGB, rounded to the nearest code: the code whose
// range of linear values holds v, from the 255 bounds between neighbouring codes.
// A table of the code at each of kSteps even steps of linear light starts the
// count, so that a value costs a look-up and a compare or two rather than a search.
class ToSrgb {
public:
    ToSrgb() {
        for (int code = 0; code < 255; ++code) {
            const double middle = (code + 0.5) / 255.0;
            bounds_[size_t(code)] = float(middle <= 0.04045 ? middle / 12.92 : std::pow((middle + 0.055) / 1.055, 2.4));
        }
        bounds_[255] = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < kSteps; ++i) {
            const float v = float(i) / kSteps;
            start_[i] = static_cast<uint8_t>(std::upper_bound(bounds_.begin(), bounds_.end() - 1, v) - bounds_.begin());
        }
    }
    uint8_t operator()(float v) const {
        // The count of bounds at or below v: at least that of the step below v.
        const float at = v * kSteps;
        uint32_t code = start_[at >= kSteps ? kSteps - 1 : at > 0 ? size_t(at) : 0];
        while (bounds_[code] <= v) ++code;
        return static_cast<uint8_t>(code);
    }

private:
    static constexpr size_t kSteps = 4096;
    std::array<float, 256> bounds_{};  // the last one above any value
    std::array<uint8_t, kSteps> start_{};
};

// Source row y to w pixels of linear light, three floats each: the taps of across
// over the row's pixels, each pixel's three linear values from linear_of.
template <class LinearOf>
void across_row(int y, int width, int w, const Taps& across, LinearOf linear_of, float* out) {
    const size_t row = size_t(y) * size_t(width);
    for (int x = 0; x < w; ++x) {
        float r = 0, g = 0, b = 0;
        for (size_t k = across.begin[size_t(x)]; k < across.begin[size_t(x) + 1]; ++k) {
            const float* p = linear_of(row + size_t(across.index[k]));
            r += across.weight[k] * p[0];
            g += across.weight[k] * p[1];
            b += across.weight[k] * p[2];
        }
        out[3 * x] = r;
        out[3 * x + 1] = g;
        out[3 * x + 2] = b;
    }
}

// The h screen rows of down over the source rows that across makes w wide, as sums
// of linear light. The source rows come one at a time, in order, each made once
// and only where a screen row takes it, and added to every screen row that does:
// a tall picture costs one row, not the whole of it across. A screen row's taps
// run in the order of their source rows, so each sum adds the same terms in the
// same order as a row taken whole.
template <class LinearOf>
std::vector<float> down_sums(int width, int w, int h, const Taps& across, const Taps& down, LinearOf linear_of) {
    const size_t row_floats = size_t(w) * 3;
    std::vector<float> sums(size_t(h) * row_floats, 0.0f);
    std::vector<float> row(row_floats);
    std::vector<size_t> next(down.begin.begin(), down.begin.end() - 1);  // each screen row's next tap
    const auto done = [&](int y) { return next[size_t(y)] == down.begin[size_t(y) + 1]; };
    int first = 0;  // the first screen row with taps left
    while (first < h && done(first)) ++first;
    while (first < h) {
        const int source = down.index[next[size_t(first)]];
        bool made = false;
        // Screen rows start on source rows in order: past one that starts beyond
        // this source row, none takes it.
        for (int y = first; y < h && down.index[down.begin[size_t(y)]] <= source; ++y) {
            size_t& k = next[size_t(y)];
            for (; k < down.begin[size_t(y) + 1] && down.index[k] == source; ++k) {
                if (!made) {
                    across_row(source, width, w, across, linear_of, row.data());
                    made = true;
                }
                float* sum = sums.data() + size_t(y) * row_floats;
                const float weight = down.weight[k];
                for (size_t i = 0; i < row_floats; ++i) sum[i] += weight * row[i];
            }
        }
        while (first < h && done(first)) ++first;
    }
    return sums;
}

}  // namespace

void fit_to_screen(Picture& picture, Fit fit) {
    if (picture.width == kWidth && picture.height == kHeight) return;
    const int width = picture.width;
    const int height = picture.height;
    // Sizes as shown, in heights of a source pixel; the screen in the same kind of
    // units is 320 pixels 5 wide by 200 pixels 6 tall.
    const double shown_width = width * picture.pixel_aspect;
    const double shown_height = height;
    constexpr double kScreenWide = kWidth * 5.0;
    constexpr double kScreenTall = kHeight * 6.0;
    int x0 = 0, y0 = 0, w = kWidth, h = kHeight;  // where the picture goes on the screen
    double sx = 0, sy = 0, sw = width, sh = height;  // what of the picture goes there
    if (fit == Fit::fit) {
        const double s = std::min(kScreenWide / shown_width, kScreenTall / shown_height);
        w = std::clamp(int(std::lround(shown_width * s / 5.0)), 1, kWidth);
        h = std::clamp(int(std::lround(shown_height * s / 6.0)), 1, kHeight);
        x0 = (kWidth - w) / 2;
        y0 = (kHeight - h) / 2;
    } else if (fit == Fit::crop) {
        const double s = std::max(kScreenWide / shown_width, kScreenTall / shown_height);
        sw = kScreenWide / s / picture.pixel_aspect;
        sh = kScreenTall / s;
        sx = (width - sw) / 2;
        sy = (height - sh) / 2;
    }
    const Taps across = taps_for(w, sx, sw, width);
    const Taps down = taps_for(h, sy, sh, height);
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> table{};
        for (int v = 0; v < 256; ++v) table[size_t(v)] = srgb_to_linear(uint8_t(v));
        return table;
    }();

    // Across, then down. An indexed picture is read through its palette in linear
    // light, the same values its true colour would give, without making that.
    std::vector<float> sums;
    if (picture.indexed) {
        std::array<float, 768> palette{};
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = linear[picture.palette[i]];
        const uint8_t* indices = picture.pixels.data();
        sums = down_sums(width, w, h, across, down, [&](size_t at) { return &palette[3 * size_t{indices[at]}]; });
    } else {
        const uint8_t* rgba = picture.rgba.data();
        float p[3];
        sums = down_sums(width, w, h, across, down, [&](size_t at) {
            for (int c = 0; c < 3; ++c) p[c] = linear[rgba[4 * at + size_t(c)]];
            return p;
        });
    }
    static const ToSrgb to_srgb;
    static const std::vector<uint8_t> black = [] {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        return pixels;
    }();
    std::vector<uint8_t> screen = black;
    for (int y = 0; y < h; ++y) {
        const float* row = sums.data() + size_t(y) * size_t(w) * 3;
        uint8_t* out = screen.data() + (size_t(y0 + y) * kWidth + size_t(x0)) * 4;
        for (int x = 0; x < w; ++x) {
            out[4 * x] = to_srgb(row[3 * size_t(x)]);
            out[4 * x + 1] = to_srgb(row[3 * size_t(x) + 1]);
            out[4 * x + 2] = to_srgb(row[3 * size_t(x) + 2]);
        }
    }
    picture.rgba = std::move(screen);
    picture.pixels.clear();
    picture.indexed = false;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.pixel_aspect = 5.0 / 6.0;
}

}  // namespace fli
