// The fli tool's test clips: chunks as the writer makes them (even in length, line
// deltas with fills), a clip of images and colour maps, and its pictures. The bytes
// come from the shared FLI builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/fli_builder.h"

namespace flitest {

using test_support::Bytes;
using test_support::Image;  // 64,000 colour indices, rows of 320
using Colours = ColourMap;  // 256 entries of red, green, blue, 0..63

constexpr int kWidth = 320;
constexpr int kHeight = 200;

inline Bytes chunk(uint16_t type, Bytes body) { return test_support::chunk(type, test_support::even(std::move(body))); }

inline Bytes colour_chunk_full(const Colours& colours) {
    return chunk(FLI_COLOR, test_support::colour_body_full(colours));
}

// Packets of (skip, entries) over the colours: a chunk that sets only those.
struct ColourPacket {
    int skip;
    int count;
};
inline Bytes colour_chunk(const Colours& colours, const std::vector<ColourPacket>& packets) {
    std::vector<std::pair<uint8_t, std::vector<Colour>>> entries;
    std::size_t index = 0;
    for (const ColourPacket& p : packets) {
        index += std::size_t(p.skip);
        std::vector<Colour> set;
        for (int i = 0; i < p.count; ++i, ++index) {
            set.push_back({colours[index * 3], colours[index * 3 + 1], colours[index * 3 + 2]});
        }
        entries.emplace_back(uint8_t(p.skip), std::move(set));
    }
    return chunk(FLI_COLOR, test_support::colour_body(entries));
}

inline Bytes brun_chunk(const Image& image) { return test_support::chunk(FLI_BRUN, test_support::brun_body(image)); }

// The changed rows between two images, as literal spans and fills after skips; none
// when nothing changed.
inline Bytes lc_chunk(const Image& from, const Image& to) {
    const Bytes body = test_support::lc_body(from, to, true);
    return body.empty() ? Bytes{} : chunk(FLI_LC, body);
}

inline Bytes copy_chunk(const Image& image) { return chunk(FLI_COPY, Bytes(image.begin(), image.end())); }
inline Bytes black_chunk() { return chunk(FLI_BLACK, {}); }

// A frame of the chunks that are not empty.
inline Bytes frame(const std::vector<Bytes>& chunks) {
    std::vector<Bytes> present;
    for (const Bytes& c : chunks) {
        if (!c.empty()) present.push_back(c);
    }
    return test_support::frame(present);
}

// A file of the given frames: frames counts all but the last (the ring frame).
inline Bytes file(const std::vector<Bytes>& frames, int16_t speed, uint16_t counted) {
    return test_support::anim_file(counted, speed, frames);
}

// A clip: its images and colour maps, one of each per frame.
struct Clip {
    std::vector<Image> images;
    std::vector<Colours> colours;
};

// Frame 1 full (colour map and byte runs), then line deltas and changed colours,
// then the ring frame back to frame 1.
inline Bytes clip_file(const Clip& clip, int16_t speed) {
    return test_support::clip_file(clip.images, clip.colours, speed, true);
}

inline Image pattern(int seed) {
    Image image(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image[size_t(y * kWidth + x)] = uint8_t((x / 8 + y / 8 * 3) & 0xFF);
        }
    }
    // A square of fine detail that moves with the seed, within the picture for any.
    const int top = 20 + seed * 7 % 150, left = 40 + seed * 11 % 250;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            image[size_t((top + y) * kWidth + left + x)] = uint8_t(x * y + seed);
        }
    }
    return image;
}

inline Colours colours(int seed) {
    Colours c{};
    for (int i = 0; i < 256; ++i) {
        c[size_t(i) * 3] = uint8_t((i + seed) & 63);
        c[size_t(i) * 3 + 1] = uint8_t((i * 3) & 63);
        c[size_t(i) * 3 + 2] = uint8_t((63 - i / 4 + seed * 5) & 63);
    }
    return c;
}

}  // namespace flitest
