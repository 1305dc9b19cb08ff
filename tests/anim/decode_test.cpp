// Frame decoding: each chunk type's rules, the frame's chunk walk, and frames that
// lie about their sizes, which must never write outside the image nor read past
// the body.
#include <gtest/gtest.h>

#include <random>

#include "anim/decode.h"
#include "anim/display.h"
#include "anim/fli_format.h"
#include "pc/devices/vga.h"
#include "tests/anim/fixture.h"

namespace animtest {
namespace {

constexpr pc::StaticBlock kFrameHeader{"test.frame", FRAME_HEADER_SIZE};

const pc::FarPtr kPixels{0, 0x5000};
const pc::FarPtr kBody{0, 0x3000};

class DecodeTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        screen_ = memory_screen(kPixels);
    }

    // Puts the frame's header in the data segment and its body at kBody, followed by
    // fill bytes, then decodes it onto screen.
    void decode(const Bytes& frame_bytes, uint16_t hardware = 0, uint8_t after_body = 0,
                pc::FarPtr screen = {}) {
        const pc::FarPtr header = m().static_block(kFrameHeader);
        std::copy(frame_bytes.begin(), frame_bytes.begin() + FRAME_HEADER_SIZE,
                  m().memory().bytes(header, FRAME_HEADER_SIZE).begin());
        const uint32_t body_size = static_cast<uint32_t>(frame_bytes.size() - FRAME_HEADER_SIZE);
        m().memory().fill(pc::linear(kBody), after_body, 0x1F000);
        std::copy(frame_bytes.begin() + FRAME_HEADER_SIZE, frame_bytes.end(),
                  m().memory().bytes(kBody, body_size).begin());
        anim_decode_frame(screen.is_null() ? screen_ : screen, header, kBody, hardware);
    }

    std::span<uint8_t> image() { return pixels_of(kPixels); }
    void fill_image(const Image& img) { std::copy(img.begin(), img.end(), image().begin()); }
    Image current() { return Image(image().begin(), image().end()); }

    pc::FarPtr screen_;
};

TEST_F(DecodeTest, BrunRowOfRunAndLiterals) {
    const Bytes body = {2, 5, 7, static_cast<uint8_t>(-3), 1, 2, 3};
    Image img = solid(0xEE);
    brun_decode_lines(body, img, 1);
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 9), (Bytes{7, 7, 7, 7, 7, 1, 2, 3, 0xEE}));
}

TEST_F(DecodeTest, LcSinglePacketChangesTwoPixels) {
    const Image before = pattern(1);
    fill_image(before);
    Bytes body;
    put16(body, 10);
    put16(body, 1);
    body.insert(body.end(), {1, 4, static_cast<uint8_t>(-2), 9});
    decode(frame({chunk(FLI_LC, body)}));
    Image expected = before;
    expected[10 * 320 + 4] = 9;
    expected[10 * 320 + 5] = 9;
    EXPECT_EQ(current(), expected);
}

TEST_F(DecodeTest, PacketSizeZeroAndMinus128) {
    Image img = solid(0xEE);
    // FLI_BRUN: size 0 still has its pixel byte; -128 copies 128 literals.
    Bytes brun = {3, 0, 0x55, static_cast<uint8_t>(-1), 0x42, 0x80};
    for (int i = 0; i < 128; ++i) brun.push_back(static_cast<uint8_t>(i));
    brun_decode_lines(brun, img, 1);
    EXPECT_EQ(img[0], 0x42);
    EXPECT_EQ(img[1], 0);
    EXPECT_EQ(img[128], 127);
    EXPECT_EQ(img[129], 0xEE);

    // FLI_LC: size 0 reads no pixel byte; -128 fills 128.
    img = solid(0xEE);
    Bytes lc;
    put16(lc, 0);
    put16(lc, 1);
    lc.insert(lc.end(), {3, 3, 0, 0, 1, 0x42, 0, 0x80, 0x33});
    lc_decode_lines(lc, img);
    EXPECT_EQ(img[2], 0xEE);
    EXPECT_EQ(img[3], 0x42);
    EXPECT_EQ(img[4], 0x33);
    EXPECT_EQ(img[131], 0x33);
    EXPECT_EQ(img[132], 0xEE);
}

TEST_F(DecodeTest, RowsWithoutPacketsAreLeftAlone) {
    const Image before = pattern(2);
    // LC over rows 0..2 with the middle row empty.
    Bytes lc;
    put16(lc, 0);
    put16(lc, 3);
    lc.insert(lc.end(), {1, 0, 1, 1, 0, 1, 0, 1, 2});
    Image img = before;
    lc_decode_lines(lc, img);
    EXPECT_EQ(img[0], 1);
    EXPECT_TRUE(std::equal(img.begin() + 320, img.begin() + 640, before.begin() + 320));
    EXPECT_EQ(img[640], 2);
    // BRUN: a row of packet count 0 keeps its pixels.
    Bytes brun = {1, 3, 9, 0, 1, 3, 8};
    img = before;
    brun_decode_lines(brun, img, 3);
    EXPECT_EQ(img[2], 9);
    EXPECT_TRUE(std::equal(img.begin() + 320, img.begin() + 640, before.begin() + 320));
    EXPECT_EQ(img[642], 8);
}

TEST_F(DecodeTest, PacketsPastColumn319LandInTheNextRow) {
    // KEPT: row 5 writes 100 pixels from column 255, 35 of them into row 6; row 6 is
    // unchanged and keeps them, row 8 is overwritten by its own packet afterwards.
    Image img = solid(0);
    Bytes lc;
    put16(lc, 5);
    put16(lc, 4);
    lc.insert(lc.end(), {1, 255, 100});
    lc.insert(lc.end(), 100, 7);
    lc.insert(lc.end(), {0});
    lc.insert(lc.end(), {1, 255, 100});
    lc.insert(lc.end(), 100, 8);
    lc.insert(lc.end(), {1, 0, static_cast<uint8_t>(-20), 9});  // row 8: 20 pixels of 9
    lc_decode_lines(lc, img);
    EXPECT_EQ(img[5 * 320 + 255], 7);
    EXPECT_EQ(img[6 * 320 + 34], 7);
    EXPECT_EQ(img[6 * 320 + 35], 0);
    EXPECT_EQ(img[8 * 320 + 0], 9) << "row 8 is decoded after row 7's spill";
    EXPECT_EQ(img[8 * 320 + 19], 9);
    EXPECT_EQ(img[8 * 320 + 20], 8);
    EXPECT_EQ(img[8 * 320 + 34], 8);
    EXPECT_EQ(img[8 * 320 + 35], 0);
}

TEST_F(DecodeTest, BrunCoversTheScreensHeight) {
    const Image full = pattern(3);
    const pc::FarPtr half = memory_screen(pc::FarPtr{0, 0x7000}, 100);
    const auto half_pixels = pixels_of(pc::FarPtr{0, 0x7000});
    std::fill(half_pixels.begin(), half_pixels.end(), 0xEE);
    decode(frame({chunk(FLI_BRUN, brun_body(full))}), 0, 0, half);
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + 32'000, half_pixels.begin()));
    EXPECT_TRUE(std::all_of(half_pixels.begin() + 32'000, half_pixels.end(), [](uint8_t b) { return b == 0xEE; }));
    decode(frame({chunk(FLI_BRUN, brun_body(full))}));
    EXPECT_EQ(current(), full);
}

TEST_F(DecodeTest, BlackAndCopy) {
    const pc::FarPtr map = screen_colour_map(screen_);
    colour_map_store(map, ramp_colours(1));
    fill_image(pattern(4));
    decode(frame({chunk(FLI_BLACK, {})}));
    EXPECT_EQ(current(), solid(0));
    EXPECT_EQ(colour_map_load(map), ramp_colours(1));
    const Image picture = pattern(5);
    decode(frame({chunk(FLI_COPY, picture)}));
    EXPECT_EQ(current(), picture);
    EXPECT_TRUE(guards_intact(kPixels));
}

TEST_F(DecodeTest, UnknownChunksAreSteppedOver) {
    Image expected = solid(0);
    auto lc_at = [](uint16_t row, uint8_t value) {
        Bytes lc;
        put16(lc, row);
        put16(lc, 1);
        lc.insert(lc.end(), {1, 0, 1, value, 0});
        return lc;
    };
    expected[3 * 320] = 0x11;
    expected[7 * 320] = 0x22;
    for (uint16_t type : {14, 4, 7}) {
        fill_image(solid(0));
        // The unknown chunk holds bytes that would paint if taken for FLI_LC data.
        decode(frame({chunk(FLI_LC, lc_at(3, 0x11)), chunk(type, lc_at(5, 0x99)), chunk(FLI_LC, lc_at(7, 0x22))}));
        EXPECT_EQ(current(), expected) << type;
    }
}

TEST_F(DecodeTest, ColourChunksInOrderAndTheSwitch) {
    const pc::FarPtr map = screen_colour_map(screen_);
    m().vga().dac().fill(0);
    decode(frame({chunk(FLI_COLOR, colour_body({{4, {{1, 2, 3}, {4, 5, 6}}}})),
                  chunk(FLI_COLOR, colour_body({{5, {{7, 8, 9}}}}))}));
    EXPECT_EQ(colour_map_get(map, 4), (Colour{1, 2, 3}));
    EXPECT_EQ(colour_map_get(map, 5), (Colour{7, 8, 9}));
    EXPECT_TRUE(std::all_of(m().vga().dac().begin(), m().vga().dac().end(), [](uint8_t b) { return b == 0; }))
        << "with the switch off the DAC stays as it was";

    decode(frame({chunk(FLI_COLOR, colour_body({{9, {{10, 11, 12}}}}))}), 1);
    EXPECT_EQ(colour_map_get(map, 9), (Colour{10, 11, 12}));
    EXPECT_EQ(m().vga().dac()[27], 10);
    EXPECT_EQ(m().vga().dac()[29], 12);
}

TEST_F(DecodeTest, HardwareSwitchWaitsForOneRetraceStart) {
    const Image before = pattern(6);
    fill_image(before);
    ASSERT_FALSE(m().vga().in_retrace(m().now()));
    const pc::Cycles start = m().vga().next_retrace_start(m().now());
    decode(frame({chunk(FLI_BLACK, {})}, with_chunks(0)), 1);
    EXPECT_GE(m().now(), start);
    EXPECT_TRUE(m().vga().in_retrace(m().now()));
    EXPECT_EQ(current(), before) << "chunks 0 decodes nothing";
    // Negative chunk counts decode nothing either.
    decode(frame({chunk(FLI_BLACK, {})}, with_chunks(-1)));
    EXPECT_EQ(current(), before);
}

TEST_F(DecodeTest, OutOfRangeLineDataIsClipped) {
    const Image before = pattern(7);
    struct Case {
        const char* name;
        Bytes frame_bytes;
    };
    std::vector<Case> cases;
    {
        Bytes lc;  // first line 200: all of it below the image
        put16(lc, 200);
        put16(lc, 1);
        lc.insert(lc.end(), {1, 0, 5, 1, 2, 3, 4, 5, 0});
        cases.push_back({"first_line_200", frame({chunk(FLI_LC, lc)})});
    }
    {
        Bytes lc;  // last row, packets run off the end of the image
        put16(lc, 199);
        put16(lc, 3);
        for (int r = 0; r < 3; ++r) {
            lc.insert(lc.end(), {3, 255, 0x80, 1, 255, 0x80, 2, 255, 0x80, 3});
        }
        cases.push_back({"off_the_last_row", frame({chunk(FLI_LC, lc)})});
    }
    {
        Bytes lc;  // a line count of 0 runs until the image ends
        put16(lc, 150);
        put16(lc, 0);
        for (int r = 0; r < 300; ++r) lc.insert(lc.end(), {1, 0, 0x81, 6});
        cases.push_back({"line_count_0", frame({chunk(FLI_LC, lc)})});
    }
    {
        Bytes brun;  // rows of 255 packets of 127 pixels each
        for (int r = 0; r < 200; ++r) {
            brun.push_back(255);
            for (int p = 0; p < 255; ++p) brun.insert(brun.end(), {127, static_cast<uint8_t>(r)});
        }
        cases.push_back({"brun_overlong_rows", frame({chunk(FLI_BRUN, brun)})});
    }
    {
        Bytes big(70'000, 0x5A);  // FLI_COPY longer than the image
        cases.push_back({"copy_too_long", frame({chunk(FLI_COPY, Bytes(big.begin(), big.begin() + 65'000))})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_image(before);
        decode(c.frame_bytes);
        EXPECT_TRUE(guards_intact(kPixels));
    }
    // The overlong BRUN rows spill over the rows below, each row starting afresh at
    // its own row start, like the original.
    fill_image(before);
    decode(cases[3].frame_bytes);
    EXPECT_EQ(image()[0], 0);
    EXPECT_EQ(image()[319], 0);
    EXPECT_EQ(image()[320], 1);
    EXPECT_EQ(image()[5 * 320 + 7], 5);
    // A short FLI_COPY chunk copies what it has and leaves the rest.
    fill_image(before);
    decode(frame({chunk(FLI_COPY, Bytes(100, 0x5A))}));
    EXPECT_EQ(image()[99], 0x5A);
    EXPECT_EQ(image()[100], before[100]);
}

TEST_F(DecodeTest, ChunkSizesThatLie) {
    const Image before = pattern(8);
    Bytes lc;
    put16(lc, 0);
    put16(lc, 1);
    lc.insert(lc.end(), {1, 0, 2, 0x77, 0x77, 0});
    // A chunk size below 6 ends the frame: the FLI_LC behind it is not applied.
    fill_image(before);
    decode(frame({chunk(FLI_BLACK, {}, 3), chunk(FLI_LC, lc)}));
    EXPECT_EQ(current(), before);
    // A chunk size past the frame's body: decoded up to the body's end only. What
    // lies in memory behind the body is not taken for chunk data.
    Bytes copy_body(1000, 0x31);
    for (uint8_t after : {uint8_t{0x00}, uint8_t{0xFF}}) {
        fill_image(before);
        decode(frame({chunk(FLI_COPY, copy_body, 64'006)}), 0, after);
        EXPECT_EQ(image()[999], 0x31);
        EXPECT_EQ(image()[1000], before[1000]) << int(after);
    }
    // More chunks counted than present: the walk stops at the body's end.
    fill_image(before);
    decode(frame({chunk(FLI_LC, lc)}, with_chunks(100)), 0, 0xFF);
    EXPECT_EQ(image()[0], 0x77);
    EXPECT_EQ(image()[2], before[2]);
}

// Frames of random chunks, sizes and bytes: the guards around the image and the
// colour map stay intact, and what lies behind the body in memory never changes the
// result (nothing is read past the body).
TEST_F(DecodeTest, RandomFramesStayInsideImageAndBody) {
    std::mt19937 rng(12345);
    const pc::FarPtr map = screen_colour_map(screen_);
    const uint16_t types[] = {FLI_COLOR, FLI_LC, FLI_BLACK, FLI_BRUN, FLI_COPY, 14, 0};
    for (int round = 0; round < 300; ++round) {
        std::vector<Bytes> chunks;
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < n; ++c) {
            const uint16_t type = types[rng() % std::size(types)];
            Bytes body(rng() % (rng() % 8 == 0 ? 3000 : 300));
            for (uint8_t& b : body) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x80 | rng() : rng());
            std::optional<uint32_t> size;
            if (rng() % 4 == 0) size = rng() % 70'000;
            chunks.push_back(chunk(type, body, size));
        }
        FrameOptions options;
        if (rng() % 4 == 0) options.chunks = static_cast<int16_t>(rng());
        const Bytes f = frame(chunks, options);
        const Image start = pattern(static_cast<uint32_t>(round));
        Image results[2];
        ColourMap maps[2];
        for (int k = 0; k < 2; ++k) {
            fill_image(start);
            colour_map_store(map, ramp_colours(0));
            decode(f, 0, k == 0 ? 0x00 : 0xFF);
            ASSERT_TRUE(guards_intact(kPixels)) << round;
            results[k] = current();
            maps[k] = colour_map_load(map);
        }
        ASSERT_EQ(results[0], results[1]) << "round " << round << " read past the body";
        ASSERT_EQ(maps[0], maps[1]) << round;
    }
}

TEST_F(DecodeTest, DisplayNeverWrittenPastItsImage) {
    // The rest of VGA memory above the 64,000 pixels is the guard for the display.
    video_set_mode(0x13);
    m().memory().fill(pc::LinearAddress{0xA0000 + SCREEN_PIXELS}, kGuard, 0x10000 - SCREEN_PIXELS);
    Bytes lc;
    put16(lc, 199);
    put16(lc, 0);
    for (int r = 0; r < 100; ++r) lc.insert(lc.end(), {2, 255, 0x80, 1, 255, 0x80, 2});
    decode(frame({chunk(FLI_LC, lc), chunk(FLI_COPY, Bytes(64'000, 3))}), 1, 0, display_screen());
    const auto above = m().memory().bytes(pc::LinearAddress{0xA0000 + SCREEN_PIXELS}, 0x10000 - SCREEN_PIXELS);
    EXPECT_TRUE(std::all_of(above.begin(), above.end(), [](uint8_t b) { return b == kGuard; }));
    EXPECT_EQ(display_image(), solid(3));
}

}  // namespace
}  // namespace animtest
