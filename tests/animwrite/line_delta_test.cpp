#include "animwrite/line_delta.h"

#include <gtest/gtest.h>

#include <random>

#include "anim/decode.h"
#include "anim/far_pointers.h"
#include "support.h"

namespace awtest {
namespace {

using LineDelta = WriterTest;

// Codes one 320-pixel line (old all zero unless given) and returns what was written.
Bytes code_line(const Bytes& now, const Bytes& old = Bytes(320, 0)) {
    put(kOld, old);
    put(kNew, now);
    const pc::FarPtr end = lc_compress_line(kOld, kNew, kOut, 320);
    return get(kOut, ptr_linear(end) - ptr_linear(kOut));
}

Bytes line_with(std::initializer_list<uint8_t> head) {
    Bytes line(320, 0);
    std::copy(head.begin(), head.end(), line.begin());
    return line;
}

TEST_F(LineDelta, LinesOfTheListedCases) {
    Bytes all_v(320, 0x2A);
    EXPECT_EQ(code_line(all_v), (Bytes{3, 0, 0x81, 0x2A, 0, 0x81, 0x2A, 0, 0xBE, 0x2A}))
        << "one value: repeats of 127, 127 and 66";

    EXPECT_EQ(code_line(line_with({1, 2, 3, 4, 4, 4, 4, 4, 9, 8, 7, 6})),
              (Bytes{3, 0, 3, 1, 2, 3, 0, 0xFB, 4, 0, 4, 9, 8, 7, 6}))
        << "literal 3, repeat 5, literal 4";

    EXPECT_EQ(code_line(line_with({1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4})),
              (Bytes{2, 0, 6, 1, 2, 2, 3, 3, 3, 0, 0xFA, 4}))
        << "runs of 2 and 3 stay in the literal";

    EXPECT_EQ(code_line(line_with({5, 8, 8, 8, 8, 8, 8, 8, 8})), (Bytes{2, 0, 1, 5, 0, 0xF8, 8}))
        << "one pixel, then eight of another value";

    EXPECT_EQ(code_line(Bytes(320, 0)), Bytes{0}) << "identical line";
}

// KEPT: a skip holds 255 pixels at most, so a longer one copies the 256th pixel
// although it did not change.
TEST_F(LineDelta, LongSkipCopiesPixel256) {
    Bytes old(320, 3);
    Bytes now = old;
    now[317] = 9, now[318] = 8, now[319] = 7;
    EXPECT_EQ(code_line(now, old), (Bytes{2, 255, 1, 3, 61, 3, 9, 8, 7}))
        << "pixels 317..319: skip 255 + pixel 255, then skip 61 and a literal of 3";

    now = old;
    for (int i = 0; i < 6; ++i) now[256 + i] = static_cast<uint8_t>(10 + i);
    EXPECT_EQ(code_line(now, old), (Bytes{2, 255, 1, 3, 0, 6, 10, 11, 12, 13, 14, 15}))
        << "pixels 256..261: skip 255 + pixel 255, then a literal of 6";
}

TEST_F(LineDelta, AShortTailAfterASkipGoesOutWhole) {
    Bytes now(320, 0);
    now[316] = 1, now[318] = 2;
    // Skip 316 = 256 + 60; then four pixels left, unchanged ones included.
    EXPECT_EQ(code_line(now), (Bytes{2, 255, 1, 0, 60, 4, 1, 0, 2, 0}));
}

TEST_F(LineDelta, EveryFourthPixelChanged) {
    Bytes now(320, 0);
    for (int i = 0; i < 320; i += 4) now[i] = 1;
    // 80 packets: a literal of one after a skip of three (the first without a skip).
    // The short-tail rule makes the last packet take the three unchanged pixels after
    // pixel 316 along, since four pixels are left after its skip.
    Bytes expected{80, 0, 1, 1};
    for (int i = 4; i < 316; i += 4) expected = cat({expected, {3, 1, 1}});
    expected = cat({expected, {3, 4, 1, 0, 0, 0}});
    EXPECT_EQ(code_line(now), expected);
}

TEST_F(LineDelta, NoiseCodesTo327BytesALine) {
    std::mt19937 rng(5);
    Bytes old(320), now(320);
    for (int i = 0; i < 320; ++i) {
        old[i] = static_cast<uint8_t>(rng());
        do now[i] = static_cast<uint8_t>(rng());
        while (now[i] == old[i] || (i > 0 && now[i] == now[i - 1]));
    }
    const Bytes line = code_line(now, old);
    ASSERT_EQ(line.size(), 327u);
    EXPECT_EQ(line[0], 3);
    EXPECT_EQ((Bytes{line[1], line[2]}), (Bytes{0, 127}));
    EXPECT_EQ((Bytes{line[130], line[131]}), (Bytes{0, 127}));
    EXPECT_EQ((Bytes{line[259], line[260]}), (Bytes{0, 66}));
}

// --- whole screens

struct Screens {
    Bytes old = Bytes(64'000, 0);
    Bytes now = Bytes(64'000, 0);
};

// Codes the screens with out primed to 0xEE; returns the body (end minus out), or
// nothing with gave_up set.
Bytes code_screen(const Screens& s, bool* gave_up = nullptr) {
    put(kOld, s.old);
    put(kNew, s.now);
    fill(kOut, 0xEE, 65'000);
    const pc::FarPtr end = lc_compress_screen(kOld, kNew, kOut, 320, 200);
    if (gave_up) *gave_up = end.is_null();
    if (end.is_null()) return {};
    EXPECT_EQ(ptr_linear(end) % 2, 0u);
    return get(kOut, ptr_linear(end) - ptr_linear(kOut));
}

TEST_F(LineDelta, IdenticalScreensWriteNothing) {
    Screens s;
    const Bytes body = code_screen(s);
    EXPECT_EQ(body, (Bytes{0xEE, 0xEE}));  // out + 2, nothing written
}

TEST_F(LineDelta, OnlyLine57Changed) {
    Screens s;
    s.now[57 * 320 + 5] = 1;
    const Bytes body = code_screen(s);
    // First line 57, line count 1, one line of one packet: skip 5, a literal of 1.
    EXPECT_EQ(body, (Bytes{57, 0, 1, 0, 1, 5, 1, 1}));
}

TEST_F(LineDelta, UnchangedLinesBetweenChangedOnesAreOneZeroByteEach) {
    Screens s;
    s.now[10 * 320] = 7;
    s.now[20 * 320] = 7;
    const Bytes body = code_screen(s);
    const Bytes line{1, 0, 1, 7};  // skip 0, a literal of 1; the rest unchanged
    Bytes expected{10, 0, 11, 0};
    expected.insert(expected.end(), line.begin(), line.end());
    expected.insert(expected.end(), 9, 0);
    expected.insert(expected.end(), line.begin(), line.end());
    expected.push_back(0);  // 21 bytes, padded with 0
    EXPECT_EQ(body, expected);
}

TEST_F(LineDelta, NoiseGivesUpOnLine184) {
    std::mt19937 rng(9);
    Screens s;
    auto noise_lines = [&](int lines) {
        for (int i = 0; i < lines * 320; ++i) {
            s.old[i] = static_cast<uint8_t>(rng());
            do s.now[i] = static_cast<uint8_t>(rng());
            while (s.now[i] == s.old[i] || (i % 320 > 0 && s.now[i] == s.now[i - 1]));
        }
    };
    noise_lines(183);
    bool gave_up = false;
    const Bytes body = code_screen(s, &gave_up);
    ASSERT_FALSE(gave_up) << "183 lines of 327 bytes stay under 60,000";
    EXPECT_EQ(body.size(), 4u + 183u * 327u + 1u);  // 59,845 bytes and a 0 pad byte
    EXPECT_EQ(body.back(), 0);

    noise_lines(200);
    code_screen(s, &gave_up);
    EXPECT_TRUE(gave_up);
    // Lines after the 184th do not matter: 184 noisy lines are already too many.
    Screens t = s;
    std::fill(t.now.begin() + 184 * 320, t.now.end(), 0);
    std::fill(t.old.begin() + 184 * 320, t.old.end(), 0);
    code_screen(t, &gave_up);
    EXPECT_TRUE(gave_up);
}

// Decoding the body onto the old screen gives the new one, for many kinds of change.
TEST_F(LineDelta, DecodingTheBodyOntoTheOldScreenGivesTheNewOne) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 200; ++round) {
        Screens s;
        for (auto& v : s.old) v = static_cast<uint8_t>(rng() % 4);
        s.now = s.old;
        const int kind = round % 5;
        const int changes = 1 + static_cast<int>(rng() % 400);
        for (int c = 0; c < changes; ++c) {
            const uint32_t at = rng() % 64'000;
            const uint32_t length = kind == 0 ? 1 : 1 + rng() % (kind == 4 ? 600 : 40);
            const uint8_t value = static_cast<uint8_t>(rng() % 6);
            for (uint32_t i = at; i < std::min<uint32_t>(64'000, at + length); ++i)
                s.now[i] = kind == 2 ? static_cast<uint8_t>(rng() % 6) : value;
        }
        if (kind == 3)  // the last pixels of rows
            for (int y = 0; y < 200; y += 1 + static_cast<int>(rng() % 9)) s.now[y * 320 + 319] ^= 1;
        bool gave_up = false;
        const Bytes body = code_screen(s, &gave_up);
        if (gave_up) continue;
        Bytes image = s.old;
        if (body.size() > 2) lc_decode_lines(body, image);
        ASSERT_EQ(image, s.now) << "round " << round;
    }
}

}  // namespace
}  // namespace awtest
