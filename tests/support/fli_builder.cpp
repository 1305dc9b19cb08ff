/*
 * Builds FLI bytes from the inside out: the body encoders make chunk contents, chunk() and frame()
 * put headers before them, and anim_file() joins the frames behind the file header. clip_file()
 * runs that whole path, taking each delta from the image before and closing with one back to the
 * first. Default sizes come from finished contents, so inner parts are built first. Image lengths
 * are not checked.
 */
#include "tests/support/fli_builder.h"

#include <algorithm>
#include <random>

namespace test_support {

namespace {

constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;

}  // namespace

// A given size changes only the field written, not the bytes that follow, so a header can disagree
// with its contents. An odd body stays odd; pass it through even() first if the padding is to be
// counted.
Bytes chunk(uint16_t type, const Bytes& body, std::optional<uint32_t> size) {
    Bytes out;
    put32(out, size.value_or(static_cast<uint32_t>(CHUNK_HEADER_SIZE + body.size())));
    put16(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes even(Bytes body) {
    if (body.size() % 2 != 0) body.push_back(0);
    return body;
}

Bytes frame(const std::vector<Bytes>& chunks, FrameOptions options) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    put32(out, options.size.value_or(static_cast<uint32_t>(FRAME_HEADER_SIZE + body.size())));
    put16(out, options.magic);
    put16(out, static_cast<uint16_t>(options.chunks.value_or(static_cast<int16_t>(chunks.size()))));
    out.resize(FRAME_HEADER_SIZE, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// frames is written as given and not checked against frame_bytes, which may hold the ring frame as
// well.
Bytes anim_file(uint16_t frames, int16_t speed, const std::vector<Bytes>& frame_bytes, uint16_t magic) {
    Bytes body;
    for (const Bytes& f : frame_bytes) body.insert(body.end(), f.begin(), f.end());
    Bytes out;
    put32(out, static_cast<uint32_t>(ANIM_HEADER_SIZE + body.size()));
    put16(out, magic);
    put16(out, frames);
    put16(out, SCREEN_WIDTH);
    put16(out, SCREEN_HEIGHT);
    put16(out, 8);
    put16(out, ANIM_FLAGS_FINISHED);
    put16(out, static_cast<uint16_t>(speed));
    out.resize(ANIM_HEADER_SIZE, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes colour_body_full(const ColourMap& colours) {
    Bytes out(4 + colours.size());
    out[0] = 1;  // one packet: skip 0, 256 entries
    std::copy(colours.begin(), colours.end(), out.begin() + 4);
    return out;
}

// A packet needs at least one entry, because a count byte of 0 stands for 256.
Bytes colour_body(const std::vector<std::pair<uint8_t, std::vector<Colour>>>& packets) {
    Bytes out;
    put16(out, static_cast<uint16_t>(packets.size()));
    for (const auto& [skip, colours] : packets) {
        out.push_back(skip);
        out.push_back(static_cast<uint8_t>(colours.size()));  // 256 wraps to 0
        for (const Colour& c : colours) {
            out.push_back(c.red);
            out.push_back(c.green);
            out.push_back(c.blue);
        }
    }
    return out;
}

Bytes brun_body(const Image& image) {
    Bytes out;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = image.data() + y * kWidth;
        Bytes packets;
        int count = 0;
        int x = 0;
        while (x < kWidth) {
            int run = 1;
            while (x + run < kWidth && run < 127 && row[x + run] == row[x]) ++run;
            // Here a positive count is a run and a negative one a literal span. Pixels 7 7 7 7 5 6
            // before a run of 9s become 4, 7, then 0xFE (-2), 5, 6.
            if (run >= 3) {
                packets.push_back(static_cast<uint8_t>(run));
                packets.push_back(row[x]);
                x += run;
            } else {
                int n = 0;
                // The span stops before the next three equal pixels so that they can become a run.
                // It takes at least one pixel, since three equal ones at x were handled above, so
                // the loop moves on.
                while (x + n < kWidth && n < 128 &&
                       !(x + n + 2 < kWidth && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2])) {
                    ++n;
                }
                packets.push_back(static_cast<uint8_t>(-n));
                packets.insert(packets.end(), row + x, row + x + n);
                x += n;
            }
            ++count;
        }
        // The count fits a byte: the worst row alternates one literal pixel with a run of three,
        // 160 packets for 320 pixels.
        out.push_back(static_cast<uint8_t>(count));
        out.insert(out.end(), packets.begin(), packets.end());
    }
    return out;
}

Bytes lc_body(const Image& previous, const Image& next, bool fills) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < kHeight; ++y) {
        if (!std::equal(previous.begin() + y * kWidth, previous.begin() + (y + 1) * kWidth,
                        next.begin() + y * kWidth)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0) return {};
    Bytes out;
    put16(out, static_cast<uint16_t>(first));
    put16(out, static_cast<uint16_t>(last - first + 1));
    // Unchanged rows inside the range still get a packet count of 0, because rows are told apart
    // only by their order.
    for (int y = first; y <= last; ++y) {
        const uint8_t* a = previous.data() + y * kWidth;
        const uint8_t* b = next.data() + y * kWidth;
        Bytes packets;
        int count = 0;
        int column = 0;
        int x = 0;
        while (x < kWidth) {
            if (a[x] == b[x]) {
                ++x;
                continue;
            }
            // A skip is one byte, so a first change at column 300 becomes 255, 0 and then a skip
            // of 45, counted as two packets.
            while (x - column > 255) {  // a long skip: a packet that writes nothing
                packets.push_back(255);
                packets.push_back(0);
                column += 255;
                ++count;
            }
            int n = 1;
            while (x + n < kWidth && n < 127 && a[x + n] != b[x + n]) ++n;
            packets.push_back(static_cast<uint8_t>(x - column));
            // The signs are the reverse of brun_body(): five changed pixels of value 9 become 0xFB
            // (-5), 9. A span is a fill only if all of it has one value.
            bool same = fills && n >= 3;
            for (int i = 1; i < n && same; ++i) same = b[x + i] == b[x];
            if (same) {
                packets.push_back(static_cast<uint8_t>(-n));
                packets.push_back(b[x]);
            } else {
                packets.push_back(static_cast<uint8_t>(n));
                packets.insert(packets.end(), b + x, b + x + n);
            }
            x += n;
            column = x;
            ++count;
        }
        out.push_back(static_cast<uint8_t>(count));
        out.insert(out.end(), packets.begin(), packets.end());
    }
    return even(std::move(out));
}

Bytes clip_file(const std::vector<Image>& images, const std::vector<ColourMap>& colours, int16_t speed,
                bool fills) {
    std::vector<Bytes> frames;
    frames.push_back(frame({chunk(FLI_COLOR, colour_body_full(colours[0])), chunk(FLI_BRUN, brun_body(images[0]))}));
    const std::size_t n = images.size();
    for (std::size_t i = 1; i <= n; ++i) {
        // At i = n this is 0, which makes the ring frame. With a single image that frame compares
        // the image with itself and holds no chunks. images must not be empty, and colours needs a
        // map for each image.
        const std::size_t to = i % n;
        std::vector<Bytes> chunks;
        if (colours[i - 1] != colours[to]) chunks.push_back(chunk(FLI_COLOR, colour_body_full(colours[to])));
        const Bytes lc = lc_body(images[i - 1], images[to], fills);
        if (!lc.empty()) chunks.push_back(chunk(FLI_LC, lc));
        frames.push_back(frame(chunks));
    }
    return anim_file(static_cast<uint16_t>(n), speed, frames);
}

Bytes anim_file_of(const std::vector<Image>& images, const ColourMap& colours, int16_t speed) {
    return clip_file(images, std::vector<ColourMap>(images.size(), colours), speed);
}

Image solid(uint8_t value) { return Image(SCREEN_PIXELS, value); }

// std::mt19937 gives the same sequence on every platform, so a seed names one fixed picture. Runs
// may cross row ends, where brun_body() splits them.
Image pattern(uint32_t seed) {
    std::mt19937 rng(seed);
    Image img(SCREEN_PIXELS);
    for (std::size_t i = 0; i < img.size();) {
        const uint8_t v = static_cast<uint8_t>(rng());
        const std::size_t run = (rng() % 4 == 0) ? 1 + rng() % 40 : 1;
        for (std::size_t k = 0; k < run && i < img.size(); ++k, ++i) img[i] = v;
    }
    return img;
}

// The modulo keeps components within 6 bits: with shift 60, bytes 3 and 4 become 63 and 0.
ColourMap ramp_colours(uint8_t shift) {
    ColourMap map{};
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i + shift) % 64);
    return map;
}

}  // namespace test_support
