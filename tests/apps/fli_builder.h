// A tiny FLI builder for tests: 320x200 images and 6-bit colour maps in, the bytes
// of frames and files out, chunk by chunk as the format lays them out.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace flitest {

using Bytes = std::vector<uint8_t>;
using Image = std::vector<uint8_t>;      // 64,000 colour indices, rows of 320
using Colours = std::array<uint8_t, 768>;  // 256 entries of red, green, blue, 0..63

constexpr int kWidth = 320;
constexpr int kHeight = 200;

inline void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A chunk: 32-bit size (header included), 16-bit type, the body; even length as the
// writer makes them.
inline Bytes chunk(uint16_t type, Bytes body, bool pad = true) {
    if (pad && body.size() % 2 != 0) body.push_back(0);
    Bytes c;
    put32(c, uint32_t(body.size() + 6));
    put16(c, type);
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

inline Bytes colour_chunk_full(const Colours& colours) {
    Bytes b;
    put16(b, 1);
    b.push_back(0);
    b.push_back(0);  // 256 entries
    b.insert(b.end(), colours.begin(), colours.end());
    return chunk(11, b);
}

// Packets of (skip, entries) over the colours: a chunk that sets only those.
struct ColourPacket {
    int skip;
    int count;
};
inline Bytes colour_chunk(const Colours& colours, const std::vector<ColourPacket>& packets) {
    Bytes b;
    put16(b, unsigned(packets.size()));
    int index = 0;
    for (const ColourPacket& p : packets) {
        index += p.skip;
        b.push_back(uint8_t(p.skip));
        b.push_back(uint8_t(p.count == 256 ? 0 : p.count));
        for (int i = 0; i < p.count; ++i, ++index) {
            for (int c = 0; c < 3; ++c) b.push_back(colours[size_t(index) * 3 + size_t(c)]);
        }
    }
    return chunk(11, b);
}

// Every row as runs of one value (3 or more) and literal spans.
inline Bytes brun_chunk(const Image& image) {
    Bytes b;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = image.data() + y * kWidth;
        Bytes packets;
        int count = 0;
        int x = 0;
        while (x < kWidth) {
            int run = 1;
            while (x + run < kWidth && run < 127 && row[x + run] == row[x]) ++run;
            if (run >= 3) {
                packets.push_back(uint8_t(run));
                packets.push_back(row[x]);
                x += run;
            } else {
                int n = 0;
                while (x + n < kWidth && n < 128 &&
                       !(x + n + 2 < kWidth && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2])) {
                    ++n;
                }
                packets.push_back(uint8_t(-n));
                packets.insert(packets.end(), row + x, row + x + n);
                x += n;
            }
            ++count;
        }
        b.push_back(uint8_t(count));
        b.insert(b.end(), packets.begin(), packets.end());
    }
    return chunk(15, b, false);
}

// The changed rows between two images, as literal spans and fills after skips.
inline Bytes lc_chunk(const Image& from, const Image& to) {
    int first = -1, last = -1;
    for (int y = 0; y < kHeight; ++y) {
        if (!std::equal(from.begin() + y * kWidth, from.begin() + (y + 1) * kWidth, to.begin() + y * kWidth)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0) return {};
    Bytes b;
    put16(b, unsigned(first));
    put16(b, unsigned(last - first + 1));
    for (int y = first; y <= last; ++y) {
        const uint8_t* a = from.data() + y * kWidth;
        const uint8_t* t = to.data() + y * kWidth;
        Bytes packets;
        int count = 0, column = 0, x = 0;
        while (x < kWidth) {
            if (a[x] == t[x]) {
                ++x;
                continue;
            }
            while (x - column > 255) {  // a long skip: a packet that writes nothing
                packets.push_back(255);
                packets.push_back(0);
                column += 255;
                ++count;
            }
            int n = 1;
            while (x + n < kWidth && n < 127 && a[x + n] != t[x + n]) ++n;
            packets.push_back(uint8_t(x - column));
            bool same = n >= 3;
            for (int i = 1; i < n && same; ++i) same = t[x + i] == t[x];
            if (same) {
                packets.push_back(uint8_t(-n));
                packets.push_back(t[x]);
            } else {
                packets.push_back(uint8_t(n));
                packets.insert(packets.end(), t + x, t + x + n);
            }
            x += n;
            column = x;
            ++count;
        }
        b.push_back(uint8_t(count));
        b.insert(b.end(), packets.begin(), packets.end());
    }
    return chunk(12, b);
}

inline Bytes copy_chunk(const Image& image) { return chunk(16, Bytes(image.begin(), image.end())); }
inline Bytes black_chunk() { return chunk(13, {}); }

inline Bytes frame(const std::vector<Bytes>& chunks) {
    Bytes body;
    int16_t n = 0;
    for (const Bytes& c : chunks) {
        if (c.empty()) continue;
        body.insert(body.end(), c.begin(), c.end());
        ++n;
    }
    Bytes f;
    put32(f, uint32_t(body.size() + 16));
    put16(f, 0xF1FA);
    put16(f, uint16_t(n));
    f.resize(16, 0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A file of the given frames: frames counts all but the last (the ring frame).
inline Bytes file(const std::vector<Bytes>& frames, int16_t speed, uint16_t counted) {
    Bytes f;
    uint32_t size = 128;
    for (const Bytes& fr : frames) size += uint32_t(fr.size());
    put32(f, size);
    put16(f, 0xAF11);
    put16(f, counted);
    put16(f, 320);
    put16(f, 200);
    put16(f, 8);
    put16(f, 3);
    put16(f, uint16_t(speed));
    f.resize(128, 0);
    for (const Bytes& fr : frames) f.insert(f.end(), fr.begin(), fr.end());
    return f;
}

// A clip: its images and colour maps, one of each per frame.
struct Clip {
    std::vector<Image> images;
    std::vector<Colours> colours;
};

// Frame 1 full (colour map and byte runs), then line deltas and changed colours,
// then the ring frame back to frame 1.
inline Bytes clip_file(const Clip& clip, int16_t speed) {
    std::vector<Bytes> frames;
    frames.push_back(frame({colour_chunk_full(clip.colours[0]), brun_chunk(clip.images[0])}));
    const size_t n = clip.images.size();
    for (size_t i = 1; i <= n; ++i) {
        const size_t to = i % n;
        const Colours& a = clip.colours[i - 1];
        const Colours& b = clip.colours[to];
        frames.push_back(frame({a == b ? Bytes{} : colour_chunk_full(b), lc_chunk(clip.images[i - 1], clip.images[to])}));
    }
    return file(frames, speed, uint16_t(n));
}

inline Image pattern(int seed) {
    Image image(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image[size_t(y * kWidth + x)] = uint8_t((x / 8 + y / 8 * 3) & 0xFF);
        }
    }
    // A square of fine detail that moves with the seed.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            image[size_t((20 + seed * 7 + y) * kWidth + 40 + seed * 11 + x)] = uint8_t(x * y + seed);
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
