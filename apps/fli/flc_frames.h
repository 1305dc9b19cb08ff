// FLC frames (magic 0xAF12) as fli convert writes them: each the shortest of the
// codings the format offers for its pixels, BRUN (every row the shortest run coding
// there is, as the FLI writer finds it), DELTA_FLC (every changed line the shortest
// word packets there are) or COPY, after a COLOR_256 chunk of the colours that
// changed (all of them in frame 1). Pictures of any size the header holds, on host
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace fli {

// One picture: width x height indices, rows back to back, and 256 RGB colours of 8
// bits.
struct FlcPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> pixels;
    std::span<const uint8_t, 768> palette;
};

// The frame (its 16-byte header and its chunks) that turns previous into now, both
// of one size; previous null for the first frame, which sets every colour and pixel.
// A frame in which nothing changes is a bare header.
std::vector<uint8_t> flc_frame(const FlcPicture* previous, const FlcPicture& now);

// Chunk bodies, for the frame and its tests. Each appends to out.
// COLOR_256: the entries of palette that differ from previous (all, for null), as
// packets of a skip and a count; nothing when none differ.
void flc_colours(const std::array<uint8_t, 768>* previous, std::span<const uint8_t, 768> palette,
                 std::vector<uint8_t>& out);
// DELTA_FLC: false (out as it was) when a line would need more packets than the
// count word holds; an unchanged picture gives a body of one word, 0.
bool flc_delta(const uint8_t* old, const uint8_t* now, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
// BRUN: every row's count byte holds its packets' count modulo 256 (readers go by
// the width).
void flc_brun(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

}  // namespace fli
