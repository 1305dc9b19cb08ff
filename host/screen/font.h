// The text screen's font: the 256 code page 437 glyphs of the VGA's 8x16 set.
#pragma once

#include <array>
#include <cstdint>

namespace host {

// One glyph: 16 rows, top first; bit 7 of a row is its leftmost pixel.
using Glyph = std::array<uint8_t, 16>;

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
// The VGA shows 9 dots per character in mode 3.
constexpr int kCellWidth = 9;

extern const std::array<Glyph, 256> kVgaFont;

// The line-graphics characters, whose ninth dot repeats the eighth so that
// horizontal lines join; every other character has a blank ninth dot.
constexpr bool repeats_ninth_dot(uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

}  // namespace host
