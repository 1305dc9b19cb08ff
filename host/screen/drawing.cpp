/*
 * Draws into an RgbImage in memory: solid rectangles, text from the VGA font and scaled RGB
 * pictures. All three set pixels through put, which drops whatever falls outside the picture, so
 * positions may lie partly or wholly beyond its edges. For scaling, spans works out on each axis
 * which source pixels a target pixel covers, and draw_scaled sums their colours weighted by the
 * product of both shares.
 */
#include "host/screen/drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/screen/font.h"

namespace host {

namespace {

void put(RgbImage& picture, int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    uint8_t* p = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
}

// The source span [a, b) of a target pixel, in source pixels, with each source
// pixel's share of it.
struct Span {
    int first = 0;
    std::vector<double> weight;
};
// With source 3 and target 2, step is 1.5: target 0 takes pixel 0 at 1 / 1.5 = 2/3 and pixel 1 at
// 0.5 / 1.5 = 1/3. The weights of one target pixel add up to 1 but for rounding, so brightness is
// kept.
std::vector<Span> spans(int target, int source) {
    std::vector<Span> all(size_t(std::max(target, 0)));
    const double step = double(source) / target;
    for (int i = 0; i < target; ++i) {
        const double a = i * step, b = a + step;
        Span& s = all[size_t(i)];
        s.first = std::min(int(std::floor(a)), source - 1);
        for (int j = s.first; j < source && j < b; ++j) {
            const double cover = std::min(b, j + 1.0) - std::max(a, double(j));
            s.weight.push_back(cover / step);
        }
    }
    return all;
}

}  // namespace

RgbImage blank_picture(int width, int height, Rgb colour) {
    RgbImage picture;
    picture.width = width;
    picture.height = height;
    // Neither size may be negative, as the cast to size_t would make a huge count of it.
    picture.pixels.resize(size_t(width) * size_t(height) * 3);
    fill_rect(picture, 0, 0, width, height, colour);
    return picture;
}

void fill_rect(RgbImage& picture, int x, int y, int width, int height, Rgb colour) {
    // Clipping first keeps the loops short: x = -5 with width 8 leaves columns 0 to 2, and a width
    // of 0 or less leaves none.
    const int x0 = std::max(x, 0), x1 = std::min(x + width, picture.width);
    const int y0 = std::max(y, 0), y1 = std::min(y + height, picture.height);
    for (int row = y0; row < y1; ++row) {
        for (int col = x0; col < x1; ++col) put(picture, col, row, colour);
    }
}

int draw_text(RgbImage& picture, int x, int y, std::string_view text, Rgb colour) {
    for (size_t i = 0; i < text.size(); ++i) {
        // char may be signed, so without the cast bytes from 0x80 up would give a negative index.
        const Glyph& glyph = kVgaFont[uint8_t(text[i])];
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int bit = 0; bit < kGlyphWidth; ++bit) {
                if (glyph[size_t(row)] & (0x80 >> bit)) put(picture, x + int(i) * kGlyphWidth + bit, y + row, colour);
            }
        }
    }
    return text_width(text);
}

void draw_scaled(RgbImage& picture, int x, int y, int to_width, int to_height, std::span<const uint8_t> rgb,
                 int width, int height) {
    // spans divides by the target size and needs a source pixel to point at. rgb must hold at
    // least width * height * 3 bytes.
    if (to_width <= 0 || to_height <= 0 || width <= 0 || height <= 0) return;
    const std::vector<Span> across = spans(to_width, width), down = spans(to_height, height);
    std::vector<double> row(size_t(to_width) * 3);
    for (int ty = 0; ty < to_height; ++ty) {
        std::fill(row.begin(), row.end(), 0.0);
        const Span& d = down[size_t(ty)];
        for (size_t k = 0; k < d.weight.size(); ++k) {
            const uint8_t* line = rgb.data() + size_t(d.first + int(k)) * size_t(width) * 3;
            for (int tx = 0; tx < to_width; ++tx) {
                const Span& a = across[size_t(tx)];
                for (size_t m = 0; m < a.weight.size(); ++m) {
                    const uint8_t* p = line + size_t(a.first + int(m)) * 3;
                    const double w = d.weight[k] * a.weight[m];
                    for (int c = 0; c < 3; ++c) row[size_t(tx) * 3 + size_t(c)] += w * p[c];
                }
            }
        }
        for (int tx = 0; tx < to_width; ++tx) {
            put(picture, x + tx, y + ty,
                {uint8_t(std::lround(std::clamp(row[size_t(tx) * 3], 0.0, 255.0))),
                 uint8_t(std::lround(std::clamp(row[size_t(tx) * 3 + 1], 0.0, 255.0))),
                 uint8_t(std::lround(std::clamp(row[size_t(tx) * 3 + 2], 0.0, 255.0)))});
        }
    }
}

}  // namespace host
