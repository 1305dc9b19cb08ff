// Files written from random image sequences read back, through the player's own
// reader, as exactly the images that went in, the ring frame giving the first.
#include <gtest/gtest.h>

#include <random>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "animwrite/memory_screen.h"
#include "animwrite/writer.h"
#include "support.h"

namespace awtest {
namespace {

// The numeric order matters: the test picks a kind with round % 8, and Mixed draws one of the
// others per image with rng() % 7. Mixed must therefore stay last, and both moduli must grow with
// the list.
enum class Kind { Colours, Pixels, Both, None, Noise, RowEnds, LongRuns, Mixed };

// Each step rewrites one randomly chosen component in each entry of a span and leaves the other
// two alone, with values from 0 to 63. Spans may overlap, and a new value may equal the old one.
void change_colours(std::mt19937& rng, Image& image) {
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int c = 0; c < count; ++c) {
        const uint32_t entry = rng() % 256;
        const uint32_t span = 1 + rng() % (rng() % 4 == 0 ? 256 : 4);
        // The span stops at entry 255: entry 250 with span 20 touches only 250 to 255.
        for (uint32_t e = entry; e < std::min<uint32_t>(256, entry + span); ++e)
            image.colours[3 * e + rng() % 3] = static_cast<uint8_t>(rng() % 64);
    }
}

// Edits the image in place, so pixels a case does not touch keep the previous image's values.
// Pixels reaches the default branch; the caller turns Both into Pixels and never passes Colours or
// None.
void change_pixels(std::mt19937& rng, Image& image, Kind kind) {
    auto& px = image.pixels;
    switch (kind) {
        case Kind::Noise:
            for (auto& v : px) v = static_cast<uint8_t>(rng());
            break;
        case Kind::RowEnds:  // single pixels at the ends of rows
            for (int y = 0; y < 200; ++y) {
                if (rng() % 3 == 0) px[y * 320 + 319] = static_cast<uint8_t>(rng());
                if (rng() % 5 == 0) px[y * 320] = static_cast<uint8_t>(rng());
            }
            break;
        case Kind::LongRuns: {  // runs across rows, past 127, 128 and 256 pixels
            const int runs = 1 + static_cast<int>(rng() % 6);
            for (int r = 0; r < runs; ++r) {
                const uint32_t at = rng() % 64'000;
                const uint32_t length = 100 + rng() % 900;
                const uint8_t value = static_cast<uint8_t>(rng() % 8);
                // The index is linear, so a run spills into the next row: at 300 with length 100
                // it covers the last 20 pixels of row 0 and the first 80 of row 1. The bound cuts
                // it off at the end of the screen.
                for (uint32_t i = at; i < std::min<uint32_t>(64'000, at + length); ++i) px[i] = value;
            }
            break;
        }
        default: {  // small changes: dots and rectangles
            const int shapes = 1 + static_cast<int>(rng() % 12);
            for (int s = 0; s < shapes; ++s) {
                const uint32_t x = rng() % 320, y = rng() % 200;
                const uint32_t w = 1 + rng() % (rng() % 2 ? 3 : 60), h = 1 + rng() % 30;
                const bool flat = rng() % 2;
                const uint8_t value = static_cast<uint8_t>(rng() % 5);
                // Both bounds clip the rectangle at the screen edges, so it never wraps into the
                // next row as the long runs do.
                for (uint32_t yy = y; yy < std::min<uint32_t>(200, y + h); ++yy)
                    for (uint32_t xx = x; xx < std::min<uint32_t>(320, x + w); ++xx)
                        px[yy * 320 + xx] = flat ? value : static_cast<uint8_t>(rng() % 5);
            }
        }
    }
}

// Returns one to five images, each made by changing a copy of the one before, so changes
// accumulate. With a count of one, the ring frame has to lead from the image back to itself.
std::vector<Image> random_sequence(std::mt19937& rng, Kind kind) {
    Image image;
    const bool noisy_start = rng() % 8 == 0;
    // The plain start has bands of 40 pixels with values 0, 1, 2. A row holds eight bands, so row
    // 1 starts with 8 % 3 = 2 and the pattern shifts from row to row.
    for (uint32_t i = 0; i < 64'000; ++i)
        image.pixels[i] = noisy_start ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>((i / 40) % 3);
    for (auto& v : image.colours) v = static_cast<uint8_t>(rng() % 64);
    std::vector<Image> images{image};
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int n = 1; n < count; ++n) {
        Kind k = kind;
        if (kind == Kind::Mixed) k = static_cast<Kind>(rng() % 7);
        if (k == Kind::Colours || k == Kind::Both) change_colours(rng, image);
        if (k != Kind::Colours && k != Kind::None) change_pixels(rng, image, k == Kind::Both ? Kind::Pixels : k);
        // For None this appends an identical copy, which covers a frame without any change.
        images.push_back(image);
    }
    return images;
}

class RoundTrip : public WriterTest {};

TEST_F(RoundTrip, EveryImageComesBackFrameByFrame) {
    const pc::FarPtr header = machine_.static_block(kHeaderBlock);
    const pc::FarPtr read_header = machine_.static_block(kReadHeaderBlock);
    const pc::FarPtr current = screen_alloc_320x200();
    const pc::FarPtr previous = screen_alloc_320x200();
    const pc::FarPtr work = screen_alloc_320x200();
    const pc::FarPtr view = screen_alloc_320x200();
    ASSERT_FALSE(view.is_null());
    const std::string path = temp("round.fli").string();

    // The fixed seed makes every run use the same sequences, and 160 rounds give each of the eight
    // kinds 20 turns.
    std::mt19937 rng(20'261'221);
    for (int round = 0; round < 160; ++round) {
        const Kind kind = static_cast<Kind>(round % 8);
        const std::vector<Image> images = random_sequence(rng, kind);
        const int16_t speed = static_cast<int16_t>(rng() % 20);

        const int16_t handle = anim_create(dos_string(path), header, speed);
        ASSERT_GT(handle, 0);
        for (size_t i = 0; i < images.size(); ++i) {
            store(current, images[i]);
            // The first image has no predecessor, so a null pointer stands in for the previous
            // screen.
            ASSERT_EQ(anim_write_next_frame(handle, header, current, i == 0 ? pc::FarPtr{} : previous),
                      ANIM_OK);
            // Must follow the write: the next frame is coded against this copy, and after the loop
            // it holds the last image, which anim_finish needs for the step back to the first.
            screen_copy(current, previous);
        }
        ASSERT_EQ(anim_finish(handle, header, previous, work), ANIM_OK);
        file_close(handle);

        const Bytes file = read_file(path);
        // The header is parsed from the bytes on disk after the close, not from the writer's block
        // in memory.
        const AnimHeader h = anim_header_from_bytes(file);
        ASSERT_EQ(h.size, file.size()) << "round " << round;
        // The count leaves out the ring frame: three images give frames = 3, yet four reads
        // succeed below.
        ASSERT_EQ(h.frames, images.size());
        ASSERT_EQ(h.flags, ANIM_FLAGS_FINISHED);
        ASSERT_EQ(h.speed, speed);
        ASSERT_EQ(h.reserved, (std::array<uint8_t, 110>{}));

        const int16_t in = anim_open(dos_string(path), read_header);
        ASSERT_GT(in, 0);
        // Whatever the screen held before, frame 1 replaces it whole.
        Image garbage;
        std::fill(garbage.pixels.begin(), garbage.pixels.end(), 0xA5);
        garbage.colours.fill(0x3F);
        store(view, garbage);
        // The view is not reset between reads, so each frame builds on the decoded result of the
        // one before. The extra pass with i == images.size() reads the ring frame.
        for (size_t i = 0; i <= images.size(); ++i) {
            ASSERT_EQ(anim_read_frame(static_cast<uint16_t>(in), view, 0), ANIM_OK);
            const Image& expected = i < images.size() ? images[i] : images[0];
            ASSERT_TRUE(load(view) == expected)
                << "round " << round << " kind " << int(kind) << " frame " << i + 1
                << (i == images.size() ? " (the ring frame)" : "");
        }
        EXPECT_EQ(anim_read_frame(static_cast<uint16_t>(in), view, 0), ANIM_ERR_SHORT)
            << "nothing after the ring frame";
        file_close(static_cast<uint16_t>(in));
    }
    screen_free(view);
    screen_free(work);
    screen_free(previous);
    screen_free(current);
}

}  // namespace
}  // namespace awtest
