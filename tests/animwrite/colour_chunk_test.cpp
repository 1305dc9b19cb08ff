/*
 * Checks the writers of colour chunk bodies, the full one and the delta between two 256-entry
 * tables. Tables go into the emulated memory at kOld and kNew, the body is written at kOut, and
 * its length comes from the returned end pointer. Bodies are compared byte for byte with ones
 * built by hand, or applied to the old table to see whether the new one results. A body is a
 * 16-bit little-endian packet count, then packets of a skip byte, an entry count byte and three
 * bytes per entry, with a 0 added when the length would be odd.
 */
#include "animwrite/colour_chunk.h"

#include <gtest/gtest.h>

#include <random>

#include "anim/display.h"
#include "anim/far_pointers.h"
#include "anim/screen.h"
#include "support.h"

namespace awtest {
namespace {

using ColourChunkTest = WriterTest;

// Values stay within 0 to 63, the 6-bit range, and neighbouring bytes always differ.
ColourMap ramp() {
    ColourMap map{};
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i * 7) % 64);
    return map;
}

// Writes prev and map, runs the delta writer and returns the body it wrote, the pad
// byte included (end minus dst).
Bytes delta(const ColourMap& prev, const ColourMap& map) {
    colour_map_store(kOld, prev);
    colour_map_store(kNew, map);
    fill(kOut, 0xEE, 1024);
    const pc::FarPtr end = colour_chunk_delta(kOld, kNew, kOut, 256);
    const uint32_t length = pc::linear(end).value - pc::linear(kOut).value;
    // The end has to come back in normalized form, not merely name the right byte.
    EXPECT_EQ(end, ptr_normalize(end));
    return get(kOut, length);
}

// Raw bytes of count entries from first on, three per entry, as a packet carries them.
Bytes entries(const ColourMap& map, int first, int count) {
    return Bytes(map.begin() + 3 * first, map.begin() + 3 * (first + count));
}

TEST_F(ColourChunkTest, FullBodyIsOnePacketOfAll256Entries) {
    const ColourMap map = ramp();
    colour_map_store(kNew, map);
    const pc::FarPtr end = colour_chunk_full(kOut, kNew);
    // 2 bytes of count, 2 of skip and size, and 768 of colours. The size byte 0 stands for 256
    // entries, which a byte cannot hold.
    EXPECT_EQ(pc::linear(end).value - pc::linear(kOut).value, 772u);
    EXPECT_EQ(get(kOut, 772), cat({{1, 0, 0, 0}, entries(map, 0, 256)}));
}

TEST_F(ColourChunkTest, EqualTablesWriteNothing) {
    const ColourMap map = ramp();
    colour_map_store(kOld, map);
    colour_map_store(kNew, map);
    fill(kOut, 0xEE, 16);
    // The end still lies 2 bytes on, past the slot for the packet count, though the slot itself is
    // not written.
    EXPECT_EQ(colour_chunk_delta(kOld, kNew, kOut, 256), ptr_advance(kOut, 2));
    EXPECT_EQ(get(kOut, 16), Bytes(16, 0xEE));
}

TEST_F(ColourChunkTest, DeltaBodiesOfTheListedCases) {
    const ColourMap prev = ramp();
    std::vector<int> evens;
    for (int e = 0; e < 256; e += 2) evens.push_back(e);
    struct Case {
        const char* name;
        std::vector<int> changed;   // entries that change in all three bytes
        std::vector<int> only_blue; // entries of which only blue changes
        std::vector<int> only_red;
        Bytes (*expected)(const ColourMap& map);
    };
    const Case cases[] = {
        {"entry 255 only, padded to 8 with 0", {255}, {}, {},
         [](const ColourMap& m) { return cat({{1, 0, 255, 1}, entries(m, 255, 1), {0}}); }},
        {"every even entry: 128 packets, 642 bytes", evens, {}, {},
         [](const ColourMap& m) {
             Bytes b{128, 0};
             // The first packet starts at entry 0 and skips nothing; each later one skips the
             // single odd entry between. 2 + 128 * 5 = 642 bytes.
             for (int e = 0; e < 256; e += 2) b = cat({b, {uint8_t(e == 0 ? 0 : 1), 1}, entries(m, e, 1)});
             return b;
         }},
        {"one unchanged entry splits two stretches", {3, 4, 5, 7, 8}, {}, {},
         [](const ColourMap& m) {
             // 4 + 9 + 2 + 6 = 21 bytes, so a 0 pads the body to 22. The second skip counts from
             // the end of the first packet: entry 6 alone.
             return cat({{2, 0, 3, 3}, entries(m, 3, 3), {1, 2}, entries(m, 7, 2), {0}});
         }},
        {"an entry changed in blue or red alone is written whole", {}, {10}, {11},
         [](const ColourMap& m) { return cat({{1, 0, 10, 2}, entries(m, 10, 2)}); }},
        {"partly changed entries inside a run of whole ones", {20, 22}, {21}, {23},
         [](const ColourMap& m) { return cat({{1, 0, 20, 4}, entries(m, 20, 4)}); }},
        {"trailing unchanged entries make no packet", {0}, {}, {},
         [](const ColourMap& m) { return cat({{1, 0, 0, 1}, entries(m, 0, 1), {0}}); }},
    };
    for (const Case& c : cases) {
        ColourMap map = prev;
        // 63 - v never equals v, as 63 is odd, so all three bytes really change; the flips of the
        // lowest bit below also stay within 6 bits.
        for (int e : c.changed)
            for (int k = 0; k < 3; ++k) map[3 * e + k] = static_cast<uint8_t>(63 - map[3 * e + k]);
        for (int e : c.only_blue) map[3 * e + 2] ^= 1;
        for (int e : c.only_red) map[3 * e] ^= 1;
        EXPECT_EQ(delta(prev, map), c.expected(map)) << c.name;
    }
}

TEST_F(ColourChunkTest, AllEntriesChangedGiveTheFullBody) {
    const ColourMap prev = ramp();
    ColourMap map = prev;
    for (auto& v : map) v = static_cast<uint8_t>(63 - v);
    // Leaves red as it was, so entry 0 counts as changed only if all three of its bytes are
    // compared.
    map[0] = prev[0];  // entry 0 changed in green and blue only
    const Bytes body = delta(prev, map);
    ASSERT_EQ(body.size(), 772u);
    EXPECT_EQ(body, cat({{1, 0, 0, 0}, entries(map, 0, 256)}));
}

// Applying the delta to the previous table gives the new one, for tables that
// differ in random patterns of entries and bytes.
TEST_F(ColourChunkTest, DeltaAppliedToThePreviousTableGivesTheNewOne) {
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        ColourMap prev{}, map{};
        for (auto& v : prev) v = static_cast<uint8_t>(rng() % 64);
        map = prev;
        const int density = 1 + static_cast<int>(rng() % 100);
        // density is the percentage of bytes redrawn. A redrawn byte may get its old value, so
        // even a high density can leave entries unchanged.
        for (size_t i = 0; i < map.size(); ++i)
            if (static_cast<int>(rng() % 100) < density) map[i] = static_cast<uint8_t>(rng() % 64);
        const Bytes body = delta(prev, map);
        colour_map_store(kOld, prev);
        if (map == prev) {
            // Such a body must not be applied: its count slot was never written and still holds
            // the 0xEE fill.
            EXPECT_TRUE(body.size() == 2) << "unchanged tables are a bare count slot";
            continue;
        }
        ASSERT_EQ(body.size() % 2, 0u);
        // Splitting never costs more than the full body: a new packet adds 2 bytes but leaves out
        // at least one entry of 3.
        ASSERT_LE(body.size(), 772u);
        cmap_apply_colour_chunk(kOut, kOld);
        ASSERT_EQ(colour_map_load(kOld), map) << "round " << round;
    }
}

}  // namespace
}  // namespace awtest
