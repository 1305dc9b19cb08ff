// FLI files for tests, chunk by chunk as the format lays them out: 320x200 images
// and 6-bit colour maps in, bytes out. The encoders are simple and independent of
// the animation library's writer, so that the reader is tested on files the
// library did not make.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"
#include "tests/support/bytes.h"

namespace test_support {

using Image = std::vector<uint8_t>;  // 64,000 colour indices, rows of 320

// A chunk: 6-byte header (size = 6 + body, or the given size) and the body.
Bytes chunk(uint16_t type, const Bytes& body, std::optional<uint32_t> size = std::nullopt);
// body with a zero after it where its length is odd, as the writer ends chunks.
Bytes even(Bytes body);

// A frame: 16-byte header and the chunks back to back. chunks defaults to their
// number, size to 16 + their length, magic to FRAME_MAGIC.
struct FrameOptions {
    std::optional<int16_t> chunks;
    std::optional<uint32_t> size;
    uint16_t magic = FRAME_MAGIC;
};
Bytes frame(const std::vector<Bytes>& chunks, FrameOptions options = {});
inline FrameOptions with_chunks(int16_t n) {
    FrameOptions o;
    o.chunks = n;
    return o;
}
inline FrameOptions with_size(uint32_t n) {
    FrameOptions o;
    o.size = n;
    return o;
}
inline FrameOptions with_magic(uint16_t magic) {
    FrameOptions o;
    o.magic = magic;
    return o;
}
// A whole file: header with frames (the ring frame not counted) and speed, then the
// frames as given.
Bytes anim_file(uint16_t frames, int16_t speed, const std::vector<Bytes>& frame_bytes,
                uint16_t magic = ANIM_MAGIC);

// --- chunk bodies
Bytes colour_body_full(const ColourMap& colours);
// Packets of (skip, entries); 256 entries are counted as 0.
Bytes colour_body(const std::vector<std::pair<uint8_t, std::vector<Colour>>>& packets);
// Every row as runs of one value (3 or more) and literal spans.
Bytes brun_body(const Image& image);
// The changed rows between two images as skips and literal spans, and with fills
// also runs of one value; even in length. Empty when nothing changed.
Bytes lc_body(const Image& previous, const Image& next, bool fills = false);

// A file that shows images[0..n-1] with colours[0..n-1], ending with the ring frame
// back to frame 1: frame 1 a full colour map and byte runs, the others line deltas
// and the colour map where it changed.
Bytes clip_file(const std::vector<Image>& images, const std::vector<ColourMap>& colours, int16_t speed,
                bool fills = false);
// The same with one colour map for every frame.
Bytes anim_file_of(const std::vector<Image>& images, const ColourMap& colours, int16_t speed);

// --- images
Image solid(uint8_t value);
Image pattern(uint32_t seed);  // a deterministic image with runs and noise
ColourMap ramp_colours(uint8_t shift);

}  // namespace test_support
