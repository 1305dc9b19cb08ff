// Display and block primitives: the display Screen and its palette, colour-chunk
// walks, the clock, the retrace, video modes, keys, block moves and pointers.
#include <gtest/gtest.h>

#include <set>

#include "anim/blocks.h"
#include "anim/clock.h"
#include "anim/display.h"
#include "anim/far_pointers.h"
#include "anim/fli_format.h"
#include "anim/keyboard.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/vga.h"
#include "tests/anim/fixture.h"

namespace animtest {
namespace {

using DisplayTest = AnimTest;

TEST_F(DisplayTest, DisplayScreenHasItsFixedValues) {
    const Screen s = screen_load(display_screen());
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.bytes_per_row, 320);
    EXPECT_EQ(s.pixels, (pc::FarPtr{0, 0xA000}));
    EXPECT_EQ(s.colour_map, display_colour_map());
    EXPECT_EQ(s.size, 64'000u);
    EXPECT_TRUE(s.block.is_null());
    EXPECT_EQ(s.colour_map.segment, pc::kProgramDataSegment);
    EXPECT_EQ(colour_map_load(display_colour_map()), default_display_palette());
    // The same statics on every call.
    EXPECT_EQ(display_screen(), display_screen());
}

TEST_F(DisplayTest, DefaultPaletteAnchorsAndRings) {
    const ColourMap& p = default_display_palette();
    auto at = [&p](int i) { return Colour{p[3 * i], p[3 * i + 1], p[3 * i + 2]}; };
    for (int i = 0; i < 32; ++i) {
        const auto v = static_cast<uint8_t>(i < 16 ? 2 * i : 2 * i + 1);
        EXPECT_EQ(at(i), (Colour{v, v, v})) << i;
    }
    EXPECT_EQ(at(31), (Colour{63, 63, 63}));
    EXPECT_EQ(at(32), (Colour{63, 51, 51}));
    EXPECT_EQ(at(38), (Colour{63, 39, 39}));
    EXPECT_EQ(at(50), (Colour{63, 27, 27}));
    const std::set<uint8_t> levels = {3, 15, 27, 39, 51, 63};
    std::set<std::array<uint8_t, 3>> hues;
    for (int i = 32; i <= 241; ++i) {
        const Colour c = at(i);
        EXPECT_TRUE(levels.count(c.red) && levels.count(c.green) && levels.count(c.blue)) << i;
        EXPECT_FALSE(c.red == c.green && c.green == c.blue) << "grey in the rings at " << i;
        hues.insert({c.red, c.green, c.blue});
    }
    EXPECT_EQ(hues.size(), 210u) << "every ring entry is a colour of its own";
    const int tail[14][3] = {{3, 3, 3},    {15, 15, 15}, {27, 27, 27}, {39, 39, 39}, {51, 51, 51},
                             {63, 63, 63}, {63, 22, 3},  {39, 7, 5},   {36, 36, 63}, {0, 0, 0},
                             {22, 22, 22}, {38, 38, 38}, {52, 52, 52}, {63, 0, 0}};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(at(242 + i), (Colour{static_cast<uint8_t>(tail[i][0]), static_cast<uint8_t>(tail[i][1]),
                                       static_cast<uint8_t>(tail[i][2])}))
            << 242 + i;
    }
}

struct ColourCase {
    const char* name;
    Bytes body;
    std::vector<int> entries_set;  // entries that take colours from the body, in order
    bool well_formed = true;       // the far-pointer forms, which have no length, apply
};

class ColourWalkTest : public AnimTest, public ::testing::WithParamInterface<int> {};

std::vector<ColourCase> colour_cases() {
    std::vector<Colour> all(256);
    for (int i = 0; i < 256; ++i) all[i] = Colour{static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i / 4) % 64), 7};
    std::vector<int> every(256);
    for (int i = 0; i < 256; ++i) every[i] = i;
    std::vector<ColourCase> cases;
    cases.push_back({"two_packets", colour_body({{2, {{1, 2, 3}}}, {3, {{4, 5, 6}, {7, 8, 9}}}}), {2, 6, 7}});
    cases.push_back({"count_zero_is_256", colour_body({{0, all}}), every});
    cases.push_back({"no_packets", colour_body({}), {}});
    // Skip to 250, then 10 entries: only 250..255 exist.
    cases.push_back({"runs_past_255", colour_body({{250, std::vector<Colour>(10, Colour{9, 9, 9})}}),
                     {250, 251, 252, 253, 254, 255}});
    // A packet that starts past 255 stops the walk.
    cases.push_back({"skips_past_255", colour_body({{200, {{1, 1, 1}}}, {100, {{2, 2, 2}}}}), {200}});
    // The packet count promises more than the body holds: whole entries only.
    Bytes cut = colour_body({{0, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}});
    cut.resize(cut.size() - 4);
    cases.push_back({"cut_short", cut, {0}, false});
    Bytes many = colour_body({{0, {{1, 1, 1}}}});
    many[0] = 0xFF;  // 255 packets claimed, one present
    many[1] = 0x00;
    cases.push_back({"count_beyond_body", many, {0}, false});
    return cases;
}

TEST_P(ColourWalkTest, DacAndMapTakeTheSameColours) {
    const ColourCase c = colour_cases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    const pc::FarPtr map = scratch(COLOUR_MAP_SIZE);
    m().memory().fill(pc::linear(map), 0x3F, COLOUR_MAP_SIZE);
    m().vga().dac().fill(0x3F);
    const pc::FarPtr body = scratch(static_cast<uint16_t>(c.body.size() + 1));
    std::copy(c.body.begin(), c.body.end(), m().memory().bytes(body, static_cast<uint32_t>(c.body.size())).begin());
    // What follows the body in memory must not be taken for colours.
    m().memory().write8(pc::LinearAddress{pc::linear(body).value + static_cast<uint32_t>(c.body.size())}, 0x11);

    cmap_apply_colour_chunk(std::span<const uint8_t>(c.body), map);
    dac_apply_colour_chunk(std::span<const uint8_t>(c.body));
    const ColourMap got = colour_map_load(map);
    ColourMap dac{};
    std::copy(m().vga().dac().begin(), m().vga().dac().end(), dac.begin());
    EXPECT_EQ(got, dac);

    ColourMap expected{};
    expected.fill(0x3F);
    // The colour bytes of the body, in the order the entries take them.
    Bytes colours;
    std::size_t at = 2;
    const std::size_t packets = c.body.size() >= 2 ? (c.body[0] | (c.body[1] << 8)) : 0;
    for (std::size_t p = 0; p < packets && at + 2 <= c.body.size(); ++p) {
        const std::size_t n = c.body[at + 1] == 0 ? 256 : c.body[at + 1];
        at += 2;
        for (std::size_t k = 0; k < 3 * n && at < c.body.size(); ++k) colours.push_back(c.body[at++]);
    }
    for (std::size_t i = 0; i < c.entries_set.size(); ++i) {
        for (int k = 0; k < 3; ++k) expected[3 * c.entries_set[i] + k] = colours[3 * i + k];
    }
    EXPECT_EQ(got, expected);

    // The far-pointer forms walk the same way.
    if (!c.well_formed) return;
    m().memory().fill(pc::linear(map), 0x3F, COLOUR_MAP_SIZE);
    m().vga().dac().fill(0x3F);
    cmap_apply_colour_chunk(body, map);
    dac_apply_colour_chunk(body);
    EXPECT_EQ(colour_map_load(map), expected);
    std::copy(m().vga().dac().begin(), m().vga().dac().end(), dac.begin());
    EXPECT_EQ(dac, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourWalkTest, ::testing::Range(0, 7));

TEST_F(DisplayTest, DacSetColoursWrapsTheIndex) {
    const pc::FarPtr table = scratch(9);
    const Bytes colours = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::copy(colours.begin(), colours.end(), m().memory().bytes(table, 9).begin());
    m().vga().dac().fill(0);
    const pc::Cycles before = m().now();
    dac_set_colours(0x1FE, 3, table);  // low 8 bits: 254
    // Index and three colours a entry, at the cost of the port accesses alone.
    EXPECT_EQ(m().now() - before, 3 * 4 * pc::kPortAccessCost);
    const auto& dac = m().vga().dac();
    EXPECT_EQ(dac[254 * 3], 1);
    EXPECT_EQ(dac[255 * 3 + 2], 6);
    EXPECT_EQ(dac[0], 7);
    EXPECT_EQ(dac[2], 9);
    dac_set_colours(10, 0, table);  // nothing
    EXPECT_EQ(dac[30], 0);
}

TEST_F(DisplayTest, ClockReadCombinesTicksAndTimer) {
    pc::MachineConfig config;
    config.start_ticks = 1000;
    restart(config);
    // The service call takes 24 cycles and each port access one, so the latch comes
    // 25 cycles after the call: at 65,125 counter 0 holds 411 (high byte 1) ...
    m().wait(65'100 - m().now());
    EXPECT_EQ(clock_read(), 256'255u);
    // ... and at 65,325 it holds 211 (high byte 0), still in tick 1000.
    m().wait(65'300 - m().now());
    EXPECT_EQ(clock_read(), 256'000u);
    // The clock advances 256 units a tick.
    m().wait(65'536 + 65'100 - m().now());
    EXPECT_EQ(clock_read(), 256'511u);
}

TEST_F(DisplayTest, ClockRestartsAtMidnight) {
    pc::MachineConfig config;
    config.start_ticks = 0x1800B0 - 1;
    restart(config);
    const uint32_t before = clock_read();
    EXPECT_EQ(before >> 8, 0x1800AFu);
    m().wait(65'536);
    EXPECT_LT(clock_read(), 256u);
}

TEST_F(DisplayTest, RetraceWaits) {
    const pc::Vga& vga = m().vga();
    // Outside a retrace: returns at its start.
    ASSERT_FALSE(vga.in_retrace(m().now()));
    const pc::Cycles start = vga.next_retrace_start(m().now());
    wait_retrace_start();
    EXPECT_TRUE(vga.in_retrace(m().now()));
    EXPECT_LE(m().now() - start, 2u);
    // Already in a retrace: returns at once, not at the next one.
    const pc::Cycles t = m().now();
    wait_retrace_start();
    EXPECT_LE(m().now() - t, 2u);
    wait_retrace_end();
    EXPECT_FALSE(vga.in_retrace(m().now()));
    const pc::Cycles u = m().now();
    wait_retrace_end();
    EXPECT_LE(m().now() - u, 2u);
}

TEST_F(DisplayTest, VideoModes) {
    EXPECT_EQ(video_get_mode(), 3);
    video_set_mode(0x13);
    EXPECT_EQ(video_get_mode(), 0x13);
    video_set_mode(3);
    EXPECT_EQ(video_get_mode(), 3);

    pc::MachineConfig ega;
    ega.mode13h = false;
    restart(ega);
    video_set_mode(0x13);
    EXPECT_NE(video_get_mode(), 0x13);
}

TEST_F(DisplayTest, Keys) {
    EXPECT_EQ(key_peek(), 0);
    ASSERT_TRUE(m().keyboard().push(0x1C0D));
    EXPECT_EQ(key_peek(), 0x1C0D);
    EXPECT_FALSE(m().keyboard().empty()) << "peeking leaves the key waiting";
    EXPECT_EQ(key_wait(), 0x1C0D);
    EXPECT_TRUE(m().keyboard().empty());
    m().keyboard().set_shift_state(0x03);
    EXPECT_EQ(key_shift_state(), 0x03);
}

TEST_F(DisplayTest, PointerNormalisation) {
    EXPECT_EQ(ptr_normalize(pc::FarPtr{0x1234, 0x1000}), (pc::FarPtr{0x0004, 0x1123}));
    EXPECT_EQ(ptr_normalize_even(pc::FarPtr{0x0011, 0x1000}), (pc::FarPtr{0x0002, 0x1001}));
    EXPECT_EQ(ptr_normalize_even(pc::FarPtr{0x0010, 0x1000}), (pc::FarPtr{0x0000, 0x1001}));
    EXPECT_EQ(ptr_normalize(pc::FarPtr{0x000F, 0x2000}), (pc::FarPtr{0x000F, 0x2000}));
    // Rounding up FFFFh carries into the segment: the address still goes up by one.
    EXPECT_EQ(ptr_normalize_even(pc::FarPtr{0xFFFF, 0x1000}), (pc::FarPtr{0x0000, 0x2000}));
}

TEST_F(DisplayTest, BlockCopiesAndClears) {
    const pc::FarPtr a{0, 0x3000};
    const pc::FarPtr b{0, 0x3100};
    auto src = m().memory().bytes(a, 16);
    for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i + 1);
    auto dst = m().memory().bytes(b, 16);
    std::fill(dst.begin(), dst.end(), 0xEE);

    mem_copy_byte_pairs(a, b, 7);
    EXPECT_EQ(dst[5], 6);
    EXPECT_EQ(dst[6], 0xEE) << "the odd last byte is not copied";
    mem_copy_words(a, b, 0);
    mem_copy_bytes(a, b, 0);
    mem_clear_bytes(b, 0);
    EXPECT_EQ(dst[0], 1);
    mem_copy_words(a, b, 8);
    EXPECT_EQ(dst[15], 16);
    mem_clear_words(b, 4);
    EXPECT_EQ(dst[7], 0);
    EXPECT_EQ(dst[8], 9);
    mem_clear_bytes(b, 9);
    EXPECT_EQ(dst[8], 0);
    EXPECT_EQ(dst[9], 10);
    mem_copy_bytes(a, b, 3);
    EXPECT_EQ(dst[2], 3);

    // Lowest address first: an overlapping copy one byte up repeats the first byte;
    // the word copy moves two bytes at a time, so it repeats a different pattern.
    mem_copy_bytes(a, pc::FarPtr{1, 0x3000}, 4);
    EXPECT_EQ((Bytes{src[0], src[1], src[2], src[3], src[4]}), (Bytes{1, 1, 1, 1, 1}));
    for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i + 1);
    mem_copy_words(a, pc::FarPtr{1, 0x3000}, 3);
    EXPECT_EQ((Bytes{src[0], src[1], src[2], src[3], src[4], src[5], src[6], src[7]}),
              (Bytes{1, 1, 2, 2, 4, 4, 6, 8}));
    // A block near the end of its segment runs on linearly into the next one,
    // instead of wrapping to the segment's start.
    m().memory().fill(pc::LinearAddress{0x30000}, 0xAA, 16);
    m().memory().fill(pc::LinearAddress{0x3FFF8}, 0xAA, 16);
    mem_clear_bytes(pc::FarPtr{0xFFF8, 0x3000}, 16);
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{0x40007}), 0);
    EXPECT_EQ(m().memory().read8(pc::LinearAddress{0x30000}), 0xAA);
}

}  // namespace
}  // namespace animtest
