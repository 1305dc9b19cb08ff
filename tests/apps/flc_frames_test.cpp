// FLC frames as fli convert writes them: every line of DELTA_FLC as short as any
// packets can make it (against a search of every coding of small lines), and
// pictures of awkward sizes through every chunk read back as they went in, by our
// reader and by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "apps/fli/flc_frames.h"
#include "flic/flic.h"
#include "tests/support/flc_builder.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace flc = test_support::flc;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNone = 1u << 30;

// The fewest bytes of one line's packets and words, found by trying every packet
// at every position: the line's packet count word, an odd line's last-byte word
// where it is used, and the packets.
uint32_t shortest_line(const Bytes& old, const Bytes& now) {
    const uint32_t width = uint32_t(now.size());
    auto search = [&](uint32_t end) {
        std::vector<uint32_t> best(end + 1, kNone);
        for (uint32_t p = end + 1; p-- > 0;) {
            if (std::equal(old.begin() + p, old.begin() + end, now.begin() + p)) {
                best[p] = 0;
                continue;
            }
            for (uint32_t skip = 0; skip <= 255 && p + skip <= end; ++skip) {
                if (skip > 0 && old[p + skip - 1] != now[p + skip - 1]) break;
                const uint32_t q = p + skip;
                if (skip > 0 && q < end) best[p] = std::min(best[p], 2 + best[q]);  // no data
                for (uint32_t n = 1; n <= 128 && q + 2 * n <= end; ++n) {
                    if (n <= 127) best[p] = std::min(best[p], 2 + 2 * n + best[q + 2 * n]);
                    bool repeats = true;
                    for (uint32_t k = 1; k < n && repeats; ++k) {
                        repeats = now[q + 2 * k] == now[q] && now[q + 2 * k + 1] == now[q + 1];
                    }
                    if (repeats) best[p] = std::min(best[p], 4 + best[q + 2 * n]);
                }
            }
        }
        return best[0];
    };
    uint32_t shortest = search(width);
    if (width % 2 == 1 && old[width - 1] != now[width - 1]) shortest = std::min(shortest, 2 + search(width - 1));
    return shortest + 2;
}

TEST(FlcFrames, EveryDeltaLineIsAsShortAsAnyCoding) {
    std::mt19937 rng(7);
    for (uint32_t width = 1; width <= 11; ++width) {
        for (int round = 0; round < 1500; ++round) {
            Bytes old(width), now(width);
            // Few values, so that runs, repeats and unchanged pixels are common.
            const int values = 2 + round % 3;
            for (uint32_t x = 0; x < width; ++x) {
                old[x] = uint8_t(rng() % values);
                now[x] = rng() % 3 == 0 ? old[x] : uint8_t(rng() % values);
            }
            if (old == now) continue;
            Bytes body;
            ASSERT_TRUE(fli::flc_delta(old.data(), now.data(), width, 1, body));
            // The chunk's count of lines, then the line.
            ASSERT_EQ(body.size(), 2 + shortest_line(old, now)) << "width " << width << " round " << round;
        }
    }
}

// A file of pictures through flc_frame, the ring frame last, as the FLC output
// makes it.
Bytes flc_file(const std::vector<flc::Picture>& pictures, const std::vector<flc::Palette>& palettes) {
    flic::Header h;
    h.kind = flic::Kind::Flc;
    h.width = pictures[0].width;
    h.height = pictures[0].height;
    h.depth = 8;
    h.flags = 3;
    h.speed = 40;
    h.frames = uint16_t(pictures.size());
    Bytes file(flic::kHeaderSize);
    auto view = [&](size_t i) {
        return fli::FlcPicture{h.width, h.height, pictures[i].pixels, std::span<const uint8_t, 768>(palettes[i])};
    };
    for (size_t i = 0; i <= pictures.size(); ++i) {
        const size_t now = i % pictures.size();
        const fli::FlcPicture after = view(now);
        const fli::FlcPicture before = view(i == 0 ? 0 : i - 1);
        const Bytes frame = fli::flc_frame(i == 0 ? nullptr : &before, after);
        if (i == 1) h.oframe2 = uint32_t(file.size());
        file.insert(file.end(), frame.begin(), frame.end());
    }
    h.oframe1 = flic::kHeaderSize;
    h.size = uint32_t(file.size());
    const auto head = flic::header_to_bytes(h);
    std::copy(head.begin(), head.end(), file.begin());
    return file;
}

struct Case {
    std::string name;
    std::vector<flc::Picture> pictures;
    std::vector<flc::Palette> palettes;
    bool for_ffmpeg = true;  // its gaps: the last-byte word, COPY rows not padded to 4
};

// A row of one colour with a few changed pixels, of which some are 300 apart.
flc::Picture sparse(uint16_t width, uint16_t height, uint32_t seed) {
    flc::Picture p{width, height, Bytes(size_t(width) * height, 9)};
    std::mt19937 rng(seed);
    for (int i = 0; i < 6; ++i) p.pixels[rng() % p.pixels.size()] = uint8_t(rng());
    return p;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    auto sequence = [](std::string name, flc::Picture first, int frames, bool ffmpeg) {
        Case c{std::move(name), {first}, {flc::gradient(1)}, ffmpeg};
        for (int i = 1; i < frames; ++i) {
            c.pictures.push_back(flc::changed(c.pictures.back(), uint32_t(i)));
            // The colours change in one frame of two.
            c.palettes.push_back(flc::gradient(uint32_t(1 + i / 2)));
        }
        return c;
    };
    all.push_back(sequence("1x1", flc::noise(1, 1, 1), 3, false));
    all.push_back(sequence("odd 317x5", flc::noise(317, 5, 2, 4), 4, false));
    all.push_back(sequence("320x200", flc::noise(320, 200, 3, 8), 4, true));
    flc::Picture random{64, 16, Bytes(64 * 16)};
    std::mt19937 rng(4);
    for (uint8_t& v : random.pixels) v = uint8_t(rng());
    all.push_back(Case{"noise, copied", {random, flc::changed(random, 1)}, {flc::gradient(1), flc::gradient(1)}, true});
    Case wide{"1000x3, skips past 255", {sparse(1000, 3, 1), sparse(1000, 3, 2), sparse(1000, 3, 3)},
              {flc::gradient(1), flc::gradient(1), flc::gradient(2)}, true};
    all.push_back(wide);
    // Rows of more than 255 packets, in BRUN and in DELTA_FLC.
    all.push_back(sequence("40000x2", flc::noise(40000, 2, 5, 3), 3, true));
    return all;
}

TEST(FlcFrames, PicturesOfEverySizeReadBackAsTheyWentIn) {
    test_support::TempDir dir("flc_frames_test");
    const bool ffmpeg = !testproc::find_program("ffmpeg").empty();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = flc_file(c.pictures, c.palettes);
        flic::Reader reader;
        std::string error;
        ASSERT_TRUE(reader.open(file, error)) << error;
        EXPECT_EQ(reader.frame_count(), c.pictures.size() + 1);
        std::vector<Bytes> ours;
        std::vector<uint8_t> rgb;
        for (size_t i = 0; reader.next(error); ++i) {
            const size_t n = i % c.pictures.size();
            EXPECT_TRUE(std::equal(reader.picture().begin(), reader.picture().end(), c.pictures[n].pixels.begin()))
                << "frame " << i + 1;
            EXPECT_EQ(reader.palette(), c.palettes[n]) << "frame " << i + 1;
            flic::to_rgb(reader.picture(), reader.palette(), rgb);
            ours.push_back(rgb);
        }
        EXPECT_EQ(error, "");
        if (!ffmpeg || !c.for_ffmpeg) continue;
        const auto path = dir.write("f.flc", file);
        // Named as FLIC: ffmpeg's probe takes no file wider than a few thousand pixels.
        const testproc::Result r =
            testproc::run({"ffmpeg", "-v", "error", "-f", "flic", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes all;
        for (const Bytes& f : ours) all.insert(all.end(), f.begin(), f.end());
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == all) << "ffmpeg's frames differ";
    }
}

// The chunk each kind of frame gets: the shortest.
TEST(FlcFrames, EachFrameTakesItsShortestCoding) {
    const flc::Palette palette = flc::gradient(1);
    auto chunk_types = [](const Bytes& frame) {
        std::vector<uint16_t> types;
        for (size_t at = 16; at + 6 <= frame.size();) {
            types.push_back(uint16_t(frame[at + 4] | frame[at + 5] << 8));
            at += size_t(frame[at]) | size_t(frame[at + 1]) << 8 | size_t(frame[at + 2]) << 16;
        }
        return types;
    };
    auto frame = [&](const flc::Picture* before, const flc::Picture& after, const flc::Palette& after_palette) {
        const fli::FlcPicture now{after.width, after.height, after.pixels, std::span<const uint8_t, 768>(after_palette)};
        if (!before) return fli::flc_frame(nullptr, now);
        const fli::FlcPicture then{before->width, before->height, before->pixels,
                                   std::span<const uint8_t, 768>(palette)};
        return fli::flc_frame(&then, now);
    };
    const flc::Picture flat{64, 8, Bytes(512, 3)};
    flc::Picture noisy{64, 8, Bytes(512)};
    std::mt19937 rng(1);
    for (uint8_t& v : noisy.pixels) v = uint8_t(rng());
    flc::Picture dot = flat;
    dot.pixels[100] = 7;
    flc::Palette other = palette;
    other[30] ^= 1;
    using V = std::vector<uint16_t>;
    EXPECT_EQ(chunk_types(frame(nullptr, flat, palette)), (V{flc::kColor256, flc::kBrun}));
    EXPECT_EQ(chunk_types(frame(nullptr, noisy, palette)), (V{flc::kColor256, flc::kCopy}));
    EXPECT_EQ(chunk_types(frame(&flat, dot, palette)), (V{flc::kDeltaFlc}));
    EXPECT_EQ(chunk_types(frame(&noisy, flat, other)), (V{flc::kColor256, flc::kBrun}));
    EXPECT_EQ(chunk_types(frame(&flat, noisy, palette)), (V{flc::kCopy}));
    EXPECT_EQ(frame(&flat, flat, palette).size(), 16u) << "nothing changed: a bare header";
    // One colour changed: one packet of one entry, padded to an even size.
    const Bytes colours = frame(&flat, flat, other);
    EXPECT_EQ(colours.size(), 16u + 6 + 8);
}

}  // namespace
