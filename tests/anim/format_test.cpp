// The records' byte layouts in memory and in files.
#include <gtest/gtest.h>

#include "anim/fli_format.h"
#include "anim/screen.h"
#include "tests/anim/fixture.h"

namespace animtest {
namespace {

using FormatTest = AnimTest;

// The values are picked so that swapped bytes or fields show up: 640 is 0x0280 and has to lie as
// 80 02, and the speed -2 as FE FF.
TEST_F(FormatTest, HeadersLieAtTheirFileOffsets) {
    AnimHeader h;
    h.size = 0x01020304;
    h.magic = ANIM_MAGIC;
    h.frames = 0x0506;
    h.width = 640;
    h.height = 480;
    h.depth = 4;
    h.flags = 3;
    h.speed = -2;
    // The reserved bytes start at offset 18, so index 109 is byte 127, the last of the 128-byte
    // header.
    h.reserved[109] = 0x77;
    const pc::FarPtr at = scratch(128);
    anim_header_store(at, h);
    const auto mem = m().memory().bytes(at, 128);
    const Bytes expected_start = {0x04, 0x03, 0x02, 0x01, 0x11, 0xAF, 0x06, 0x05, 0x80, 0x02,
                                  0xE0, 0x01, 0x04, 0x00, 0x03, 0x00, 0xFE, 0xFF};
    EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), mem.begin()));
    EXPECT_EQ(mem[127], 0x77);

    Bytes bytes(128);
    anim_header_to_bytes(h, bytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), mem.begin()));
    const AnimHeader back = anim_header_load(at);
    EXPECT_EQ(back.size, h.size);
    EXPECT_EQ(back.frames, h.frames);
    EXPECT_EQ(back.speed, -2);
    EXPECT_EQ(back.reserved, h.reserved);

    FrameHeader f;
    f.size = 0xAABBCCDD;
    f.magic = FRAME_MAGIC;
    f.chunks = -1;
    // The frame header goes over the start of the old header. mem is a view of that memory, not a
    // copy, so it shows the new bytes without being fetched again.
    frame_header_store(at, f);
    const Bytes frame_expected = {0xDD, 0xCC, 0xBB, 0xAA, 0xFA, 0xF1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(frame_expected.begin(), frame_expected.end(), mem.begin()));
    EXPECT_EQ(frame_header_load(at).chunks, -1);
    EXPECT_EQ(frame_header_from_bytes(frame_expected).size, 0xAABBCCDDu);

    // A chunk's size counts its own 6-byte header: 64,000 pixels make 64,006, or 0xFA06, stored
    // low byte first.
    chunk_header_store(at, ChunkHeader{64'006, FLI_COPY});
    const Bytes chunk_expected = {0x06, 0xFA, 0x00, 0x00, 0x10, 0x00};
    EXPECT_TRUE(std::equal(chunk_expected.begin(), chunk_expected.end(), mem.begin()));
    EXPECT_EQ(chunk_header_load(at).type, FLI_COPY);
}

// Far pointers lie offset first, then segment, as the 8086 loads them: 2345:0010 becomes 10 00 45
// 23. The size takes four bytes, 32,000 being 00 7D 00 00, and the record ends with block at bytes
// 22 to 25.
TEST_F(FormatTest, ScreenRecordFieldsAndFarPointers) {
    const pc::FarPtr at = scratch(SCREEN_RECORD_SIZE);
    Screen s;
    s.x = -1;
    s.y = 2;
    s.width = 320;
    s.height = 100;
    s.bytes_per_row = 320;
    s.pixels = pc::FarPtr{0x0010, 0x2345};
    s.colour_map = pc::FarPtr{0x0020, 0x3456};
    s.size = 32'000;
    s.block = pc::FarPtr{0x0000, 0x2344};
    screen_store(at, s);
    const auto b = m().memory().bytes(at, SCREEN_RECORD_SIZE);
    const Bytes expected = {0xFF, 0xFF, 0x02, 0x00, 0x40, 0x01, 0x64, 0x00, 0x40, 0x01, 0x10, 0x00, 0x45,
                            0x23, 0x20, 0x00, 0x56, 0x34, 0x00, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x44, 0x23};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.begin()));
    const Screen back = screen_load(at);
    EXPECT_EQ(back.x, -1);
    EXPECT_EQ(back.pixels, s.pixels);
    EXPECT_EQ(back.block, s.block);
    EXPECT_EQ(screen_height(at), 100);
    EXPECT_EQ(screen_colour_map(at), s.colour_map);
    EXPECT_EQ(screen_size(at), 32'000u);
}

TEST_F(FormatTest, ColourMapEntries) {
    const pc::FarPtr map = scratch(COLOUR_MAP_SIZE);
    colour_map_set(map, 255, Colour{1, 2, 3});
    // An entry takes three bytes, so the last one, 255, starts at 255 * 3 = 765 and ends the map
    // at 768.
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{pc::linear(map).value + 765}), 1);
    EXPECT_EQ(colour_map_get(map, 255), (Colour{1, 2, 3}));
    ColourMap all = ramp_colours(5);
    colour_map_store(map, all);
    EXPECT_EQ(colour_map_load(map), all);
}

}  // namespace
}  // namespace animtest
