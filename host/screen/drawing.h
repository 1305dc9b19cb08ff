// Drawing on an RGB picture for the pictures the tools make (a contact sheet of
// frames, a sound's waveform): filled rectangles, text in the text screen's own
// 8x16 font, and a picture scaled into a rectangle. Everything is clipped to the
// picture.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/screen/window_render.h"

namespace host {

using Rgb = std::array<uint8_t, 3>;

// A picture of width x height in one colour.
RgbImage blank_picture(int width, int height, Rgb colour);

void fill_rect(RgbImage& picture, int x, int y, int width, int height, Rgb colour);

// Text from (x, y), its top left, one 8x16 glyph of code page 437 a byte; returns
// the width it took.
int draw_text(RgbImage& picture, int x, int y, std::string_view text, Rgb colour);
constexpr int kTextHeight = 16;
constexpr int text_width(std::string_view text) { return int(text.size()) * 8; }

// rgb, of width x height pixels, into the rectangle at (x, y) of to_width x
// to_height: each pixel there the average of the part of the source it covers.
void draw_scaled(RgbImage& picture, int x, int y, int to_width, int to_height, std::span<const uint8_t> rgb,
                 int width, int height);

}  // namespace host
