/*
 * Builds FLC and FLI animations in memory, along with the pictures and palettes to fill them. The
 * body functions encode a palette, a whole picture or the difference between two pictures; their
 * results are wrapped as chunks and frames, and file puts the header before them and fills in the
 * sizes and offsets known only at the end. The three run-length encoders share runs to split a
 * row, but write its result with their own signs and units. The difference encoders take the size
 * from the next picture, so the previous one must have the same width and height.
 */
#include "tests/support/flc_builder.h"

#include <algorithm>
#include <random>

#include "base/little_endian.h"

namespace test_support::flc {

namespace {

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Literal and fill packets over row[from, to), as pairs (n, bytes) where the
// caller writes its own count form.
struct Run {
    size_t start = 0;
    // Counted in units, while start is in bytes: the run covers length * unit bytes of the row.
    size_t length = 0;
    bool fill = false;
};

// Splits [begin, end) of one row into fills of 3 or more equal units and literals,
// each at most max units long; unit: 1 byte or 2 (a word).
std::vector<Run> runs(const uint8_t* row, size_t begin, size_t end, size_t unit, size_t max) {
    std::vector<Run> out;
    auto same = [&](size_t a, size_t b) { return std::equal(row + a, row + a + unit, row + b); };
    size_t x = begin;
    while (x < end) {
        size_t n = 1;
        while (x + (n + 1) * unit <= end && n < max && same(x, x + n * unit)) ++n;
        // Two equal units stay literal. With one-byte units, 5 5 5 7 7 becomes a fill of three at
        // 0 and a literal of two at 3.
        if (n >= 3) {
            out.push_back({x, n, true});
            x += n * unit;
            continue;
        }
        // Lengthens the last literal only if it ends right at x and has room; after a fill, or at
        // max units, a new one starts.
        if (!out.empty() && !out.back().fill && out.back().length < max &&
            out.back().start + out.back().length * unit == x) {
            ++out.back().length;
        } else {
            out.push_back({x, 1, false});
        }
        x += unit;
    }
    return out;
}

}  // namespace

// The header's frame count is given apart from frame_bytes, so it can differ from the number of
// frames stored, as it must for a ring with its extra closing frame.
Bytes file(uint16_t width, uint16_t height, uint16_t frames, const std::vector<Bytes>& frame_bytes,
           const HeaderOptions& o) {
    Bytes out;
    put32(out, 0);
    put16(out, o.magic);
    put16(out, frames);
    put16(out, width);
    put16(out, height);
    put16(out, 8);
    put16(out, 3);
    // The speed takes four bytes under this magic and two otherwise; the resize to 38 brings both
    // forms to the same offset again.
    if (o.magic == 0xAF12) {
        put32(out, o.speed);
    } else {
        put16(out, uint16_t(o.speed));
    }
    out.resize(38, 0);
    put16(out, o.aspect_dx);
    put16(out, o.aspect_dy);
    out.resize(128, 0);
    append(out, o.prefix);
    // The prefix lies between header and frames, so the first frame starts at 128 plus its size.
    const size_t first = out.size();
    for (const Bytes& f : frame_bytes) append(out, f);
    if (o.magic == 0xAF12 && o.offsets) {
        // Without frames, both offsets point at the end of the file.
        const size_t second = first + (frame_bytes.empty() ? 0 : frame_bytes[0].size());
        for (int i = 0; i < 4; ++i) {
            out[80 + size_t(i)] = uint8_t(first >> (8 * i));
            out[84 + size_t(i)] = uint8_t(second >> (8 * i));
        }
    }
    // The total includes the header, so it can be written over the zeros at the start only after
    // everything is appended.
    const auto size = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(size >> (8 * i));
    return out;
}

Bytes colour_body(const std::vector<std::pair<uint8_t, std::vector<std::array<uint8_t, 3>>>>& packets) {
    Bytes out;
    put16(out, uint16_t(packets.size()));
    for (const auto& [skip, entries] : packets) {
        out.push_back(skip);
        out.push_back(uint8_t(entries.size()));  // 256 is 0
        for (const auto& rgb : entries) out.insert(out.end(), rgb.begin(), rgb.end());
    }
    return out;
}

// One packet that skips nothing and has the count 0, which stands for 256 entries. With six_bits
// the upper bits are cut off and not scaled, 64 becoming 0, so the palette should already hold
// values from 0 to 63, as gradient makes them.
Bytes palette_body(const Palette& palette, bool six_bits) {
    Bytes out;
    put16(out, 1);
    out.push_back(0);
    out.push_back(0);
    for (uint8_t v : palette) out.push_back(six_bits ? uint8_t(v & 0x3F) : v);
    return out;
}

Bytes brun_body(const Picture& p) {
    Bytes out;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = p.pixels.data() + size_t(y) * p.width;
        const std::vector<Run> packets = runs(row, 0, p.width, 1, 127);
        // The count has one byte, so a row of more than 255 packets says 255, though all its
        // packets follow.
        out.push_back(uint8_t(std::min<size_t>(packets.size(), 255)));
        for (const Run& r : packets) {
            // Here a positive count is a fill and a negative one a literal, the reverse of
            // lc_body: five equal pixels start with 0x05, five literal ones with 0xFB.
            if (r.fill) {
                out.push_back(uint8_t(r.length));
                out.push_back(row[r.start]);
            } else {
                out.push_back(uint8_t(-int(r.length)));
                out.insert(out.end(), row + r.start, row + r.start + r.length);
            }
        }
    }
    return even(out);
}

// Stores only the rows from the first changed one to the last. An unchanged row between them still
// takes its place, as a packet count of 0.
Bytes lc_body(const Picture& previous, const Picture& next) {
    const size_t w = next.width;
    auto row_of = [&](const Picture& p, int y) { return p.pixels.data() + size_t(y) * w; };
    int first = 0, last = next.height - 1;
    while (first <= last && std::equal(row_of(next, first), row_of(next, first) + w, row_of(previous, first))) ++first;
    while (last >= first && std::equal(row_of(next, last), row_of(next, last) + w, row_of(previous, last))) --last;
    Bytes out;
    // Equal pictures: the first search has run past the last row, and the body is just row 0 and a
    // count of 0.
    if (first > last) {
        put16(out, 0);
        put16(out, 0);
        return out;
    }
    put16(out, uint16_t(first));
    put16(out, uint16_t(last - first + 1));
    for (int y = first; y <= last; ++y) {
        const uint8_t* a = row_of(previous, y);
        const uint8_t* b = row_of(next, y);
        Bytes packets;
        int count = 0;
        size_t x = 0;
        // pos is the column the packets written so far have reached; skips count from it, while x
        // runs ahead looking for changes.
        size_t pos = 0;
        while (x < w) {
            if (a[x] == b[x]) {
                ++x;
                continue;
            }
            // The span runs on over a single unchanged pixel between changed ones: changes at
            // columns 4 and 6 give the span 4 to 7, not two packets with a skip each.
            size_t end = x;
            while (end < w && (a[end] != b[end] || (end + 1 < w && a[end + 1] != b[end + 1]))) ++end;
            for (const Run& r : runs(b, x, end, 1, 127)) {
                // A skip has one byte, so a longer one is split: 600 becomes 255, 255 and 90. The
                // empty packets count like the others.
                while (r.start - pos > 255) {
                    packets.push_back(255);
                    packets.push_back(0);  // copies nothing
                    pos += 255;
                    ++count;
                }
                packets.push_back(uint8_t(r.start - pos));
                if (r.fill) {
                    packets.push_back(uint8_t(-int(r.length)));
                    packets.push_back(b[r.start]);
                } else {
                    packets.push_back(uint8_t(r.length));
                    packets.insert(packets.end(), b + r.start, b + r.start + r.length);
                }
                pos = r.start + r.length;
                ++count;
            }
            x = end;
        }
        // One byte holds the count, so a row must need no more than 255 packets.
        out.push_back(uint8_t(count));
        append(out, packets);
    }
    return even(out);
}

Bytes delta_flc_body(const Picture& previous, const Picture& next) {
    const size_t w = next.width;
    // Packets copy whole pairs of pixels; a width of 321 gives 320 here, and the last column goes
    // by a word of its own.
    const size_t pairs_end = w & ~size_t{1};
    Bytes out;
    put16(out, 0);  // the count of lines, filled in below
    uint16_t lines = 0;
    int skipped = 0;
    for (int y = 0; y < next.height; ++y) {
        const uint8_t* a = previous.pixels.data() + size_t(y) * w;
        const uint8_t* b = next.pixels.data() + size_t(y) * w;
        if (std::equal(b, b + w, a)) {
            ++skipped;
            continue;
        }
        // Unchanged rows are skipped by a negative word just before the next changed row: three
        // become 0xFFFD. Those after the last change are not written at all.
        if (skipped > 0) put16(out, uint16_t(0x10000 - skipped));
        skipped = 0;
        // The top bit without the one below it marks the last pixel of an odd width: colour 0x2A
        // gives 0x802A. It must come before the packet count, and a row with no other change then
        // has a count of 0.
        if (w % 2 != 0 && a[w - 1] != b[w - 1]) put16(out, uint16_t(0x8000 | b[w - 1]));
        Bytes packets;
        uint16_t count = 0;
        size_t pos = 0, x = 0;
        auto pair_differs = [&](size_t at) { return a[at] != b[at] || a[at + 1] != b[at + 1]; };
        while (x < pairs_end) {
            if (!pair_differs(x)) {
                x += 2;
                continue;
            }
            size_t end = x;
            while (end < pairs_end && pair_differs(end)) end += 2;
            for (const Run& r : runs(b, x, end, 2, 127)) {
                while (r.start - pos > 255) {
                    // A skip past 255 columns: a packet that copies no words.
                    // An odd skip keeps the pairs where they are.
                    packets.push_back(254);
                    packets.push_back(0);
                    pos += 254;
                    ++count;
                }
                packets.push_back(uint8_t(r.start - pos));
                if (r.fill) {
                    packets.push_back(uint8_t(-int(r.length)));
                    packets.push_back(b[r.start]);
                    packets.push_back(b[r.start + 1]);
                } else {
                    packets.push_back(uint8_t(r.length));
                    packets.insert(packets.end(), b + r.start, b + r.start + r.length * 2);
                }
                // The length counts words, so the column moves on by twice as much.
                pos = r.start + r.length * 2;
                ++count;
            }
            x = end;
        }
        put16(out, count);
        append(out, packets);
        ++lines;
    }
    // Only rows with changes are counted, not the skipped ones.
    base::store_le16(out.data(), uint16_t(lines));
    return even(out);
}

Bytes copy_body(const Picture& p) { return p.pixels; }

// Starts with the palette and the whole first picture, then one difference per picture. The last
// goes back to the first picture through i % size, so three pictures give four frames. The list
// must not be empty.
std::vector<Bytes> ring(const std::vector<Picture>& pictures, const Palette& palette) {
    std::vector<Bytes> frames = {frame({chunk(kColor256, palette_body(palette)), chunk(kBrun, brun_body(pictures[0]))})};
    for (size_t i = 1; i <= pictures.size(); ++i) {
        frames.push_back(frame({chunk(kDeltaFlc, delta_flc_body(pictures[i - 1], pictures[i % pictures.size()]))}));
    }
    return frames;
}

Picture noise(uint16_t width, uint16_t height, uint32_t seed, uint8_t colours) {
    std::mt19937 rng(seed);
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bands of one colour with noise in them: runs and literals alike.
            const uint32_t r = rng();
            // About one pixel in four is random and the rest follow the bands. The remainder gives
            // colours from 0 to colours inclusive; 1u makes the sum wider than a byte, so 255
            // gives 256 and not 0.
            const uint32_t v = r % 4 == 0 ? r >> 8 : uint32_t(x / 7 + y / 5) + seed;
            p.pixels[size_t(y) * width + size_t(x)] = uint8_t(v % (colours + 1u));
        }
    }
    return p;
}

Picture changed(const Picture& previous, uint32_t seed) {
    std::mt19937 rng(seed);
    Picture p = previous;
    const int w = p.width, h = p.height;
    // Points outside the picture are dropped, so the runs below may start near an edge and pass
    // it.
    auto set = [&](int x, int y, uint8_t v) {
        if (x >= 0 && x < w && y >= 0 && y < h) p.pixels[size_t(y) * size_t(w) + size_t(x)] = v;
    };
    for (int k = 0; k < 6; ++k) {
        const int y = int(rng() % uint32_t(h));
        const int x = int(rng() % uint32_t(w));
        switch (k % 3) {
            case 0:  // a run of one colour
                for (int i = 0; i < 40; ++i) set(x + i, y, uint8_t(seed + 3));
                break;
            // No two neighbours are equal, so a byte encoder sees literals where the word encoder
            // finds a fill.
            case 1:  // a repeated pair
                for (int i = 0; i < 24; ++i) set(x + i, y, uint8_t(i % 2 == 0 ? seed : seed + 9));
                break;
            default:  // single pixels apart
                for (int i = 0; i < 5; ++i) set(x + i * 3, y + i, uint8_t(rng()));
                break;
        }
    }
    // The last column, which an odd width reaches only through its own word.
    set(w - 1, int(seed % uint32_t(h)), uint8_t(seed * 7 + 1));
    // A row changed far from the last change, and one that changes only its start.
    set(0, h - 1, uint8_t(seed + 100));
    return p;
}

// The components climb by 1, 2 and 3 per entry and wrap at 256. With seed 0, entry 10 is 10, 105,
// 200, or 2, 26, 50 in six bits.
Palette gradient(uint32_t seed, bool six_bits) {
    Palette p{};
    for (size_t i = 0; i < 256; ++i) {
        const auto v = [&](uint32_t k) {
            const uint32_t x = uint32_t(i * (k + 1) + seed * 37 + k * 85) & 0xFF;
            return uint8_t(six_bits ? x >> 2 : x);
        };
        p[i * 3] = v(0);
        p[i * 3 + 1] = v(1);
        p[i * 3 + 2] = v(2);
    }
    return p;
}

}  // namespace test_support::flc
