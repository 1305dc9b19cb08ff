/*
 * Checks the byte-run coder for single rows and whole screens against independent models. Coded
 * rows are unpacked again by decode_row, and their lengths are compared with exhaustive on short
 * rows, with plain_optimum on 320-pixel rows, and with greedy as an upper bound. A coded row is a
 * count byte followed by packets: a positive size repeats one byte, a negative size announces that
 * many literal bytes. The screen tests put an image into the emulated memory, code it there and
 * either decode it with the library's reader or land it exactly on the 64,000-byte limit. Random
 * rows come from fixed seeds.
 */
#include "animwrite/byte_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "anim/decode.h"
#include "support.h"

namespace awtest {
namespace {

using animwrite::brun_code_row;
using animwrite::brun_row_capacity;
// A quarter of the maximum, so that adding the cost of a packet (at most 129) cannot wrap round to
// a small number and pass for a cheap coding.
constexpr uint32_t kImpossible = std::numeric_limits<uint32_t>::max() / 4;

// Decodes one coded row of width pixels; false when the packets do not cover the
// row exactly or the count byte is wrong.
bool decode_row(const Bytes& coded, uint32_t width, Bytes& row) {
    row.clear();
    // Byte 0 is the packet count, compared only after the packets are read. A packet cut short
    // makes at() throw, which fails the test instead of reading past the end.
    size_t at = 1;
    uint32_t packets = 0;
    while (at < coded.size()) {
        const int8_t size = static_cast<int8_t>(coded[at++]);
        if (size > 0) {
            row.insert(row.end(), static_cast<size_t>(size), coded.at(at++));
        } else if (size < 0) {
            // The negation is done in int, so a size byte of 0x80 (-128) gives 128 literal bytes.
            for (int i = 0; i < -size; ++i) row.push_back(coded.at(at++));
        } else {
            return false;  // the encoder never writes a size of 0
        }
        ++packets;
    }
    return !coded.empty() && coded[0] == packets && row.size() == width;
}

// Runs the coder into a buffer prefilled with 0xEE and cuts it to the returned length. A return of
// 0, when no coding fits in max_packets, becomes an empty vector; an empty row differs, since it
// still yields its count byte.
Bytes code(const Bytes& row, uint32_t max_packets = 255) {
    Bytes out(brun_row_capacity(static_cast<uint32_t>(row.size())) + 8, 0xEE);
    const uint32_t n = brun_code_row(row.data(), static_cast<uint32_t>(row.size()), out.data(),
                                     max_packets);
    out.resize(n);
    return out;
}

// Every sequence of packets, tried one by one: the shortest coding of row[at..]
// in at most packets_left packets (the count byte aside).
uint32_t exhaustive(const Bytes& row, size_t at, uint32_t packets_left) {
    // Must come before the packet check: a row that ends just as the packets run out is a valid
    // coding, not an impossible one.
    if (at == row.size()) return 0;
    if (packets_left == 0) return kImpossible;
    uint32_t best = kImpossible;
    // A literal costs its size byte plus its pixels. The recursion grows exponentially with the
    // row, so callers keep to about ten pixels.
    for (size_t len = 1; len <= 128 && at + len <= row.size(); ++len)
        best = std::min(best, uint32_t(1 + len) + exhaustive(row, at + len, packets_left - 1));
    // The loop ends at the first pixel that differs, as no longer repeat can start here. Three
    // equal pixels cost 2 this way against 4 as a literal.
    for (size_t len = 1; len <= 127 && at + len <= row.size() && row[at + len - 1] == row[at]; ++len)
        best = std::min(best, 2 + exhaustive(row, at + len, packets_left - 1));
    return best;
}

// A plain DP over every packet end, with no shortcut: for rows too long to try
// every sequence.
uint32_t plain_optimum(const Bytes& row) {
    const size_t n = row.size();
    std::vector<uint32_t> best(n + 1, kImpossible);
    best[0] = 0;
    // Packets only lead forward, so best[i] is final when the loop gets to i, and a literal of one
    // pixel makes each position reachable.
    for (size_t i = 0; i < n; ++i) {
        for (size_t len = 1; len <= 128 && i + len <= n; ++len)
            best[i + len] = std::min(best[i + len], best[i] + uint32_t(1 + len));
        for (size_t len = 1; len <= 127 && i + len <= n && row[i + len - 1] == row[i]; ++len)
            best[i + len] = std::min(best[i + len], best[i] + 2);
    }
    // The 255-packet limit can be left out for rows of 320: three literals cover them in 323
    // bytes, and as a packet takes at least 2 bytes, an optimum has at most 161 packets.
    return 1 + best[n];
}

// Runs of three or more as repeats, everything else gathered into literals.
uint32_t greedy(const Bytes& row) {
    // Length of the run starting at i, capped at 127, the longest repeat a packet holds.
    auto run_at = [&](size_t i) {
        size_t r = 1;
        while (i + r < row.size() && r < 127 && row[i + r] == row[i]) ++r;
        return r;
    };
    uint32_t bytes = 1;
    for (size_t i = 0; i < row.size();) {
        const size_t run = run_at(i);
        if (run >= 3) {
            bytes += 2;
            i += run;
            continue;
        }
        // Extends the literal until a run of three begins or 128 pixels are gathered. It holds at
        // least one pixel, because the run at i was just found shorter than three, so the outer
        // loop always advances.
        size_t j = i;
        while (j < row.size() && j - i < 128 && run_at(j) < 3) ++j;
        bytes += static_cast<uint32_t>(1 + (j - i));
        i = j;
    }
    return bytes;
}

Bytes random_row(std::mt19937& rng, size_t width, int kind) {
    Bytes row(width);
    switch (kind % 4) {
        case 0:  // few values: many short runs
            for (auto& v : row) v = static_cast<uint8_t>(rng() % 2);
            break;
        case 1:  // runs of random lengths, some past 127 and 128
            for (size_t i = 0; i < width;) {
                // One run in three may be up to 300 long, the others up to 5. Neighbouring runs
                // can draw the same value and merge.
                const size_t len = 1 + rng() % (rng() % 3 == 0 ? 300 : 5);
                const uint8_t v = static_cast<uint8_t>(rng() % 4);
                for (size_t k = 0; k < len && i < width; ++k) row[i++] = v;
            }
            break;
        case 2:  // noise
            for (auto& v : row) v = static_cast<uint8_t>(rng());
            break;
        default:  // a fixed pattern after a short varied prefix
            for (size_t i = 0; i < width; ++i)
                row[i] = i < 12 ? static_cast<uint8_t>(rng() % 3) : static_cast<uint8_t>((i / 3) % 2);
    }
    return row;
}

TEST(ByteRunRow, EqualsAnExhaustiveSearchOnShortRows) {
    std::mt19937 rng(31);
    for (int round = 0; round < 1500; ++round) {
        const size_t width = 1 + rng() % 11;
        Bytes row(width);
        const uint32_t symbols = 1 + rng() % 3;
        for (auto& v : row) v = static_cast<uint8_t>(rng() % symbols);
        const Bytes coded = code(row);
        Bytes decoded;
        ASSERT_TRUE(decode_row(coded, static_cast<uint32_t>(width), decoded));
        ASSERT_EQ(decoded, row);
        // The 1 is the count byte, which exhaustive leaves out.
        ASSERT_EQ(coded.size(), 1 + exhaustive(row, 0, 255)) << "round " << round;
    }
}

TEST(ByteRunRow, WithFewPacketsAllowedStillFindsTheShortestThatFits) {
    std::mt19937 rng(32);
    for (int round = 0; round < 1500; ++round) {
        const size_t width = 1 + rng() % 10;
        Bytes row(width);
        // Parses as (rng() % 2) * (rng() % 3), so 0 comes up two times in three and runs of it are
        // common, while 1 and 2 come up one time in six each.
        for (auto& v : row) v = static_cast<uint8_t>(rng() % 2 * (rng() % 3));
        const uint32_t limit = 1 + rng() % 4;
        const Bytes coded = code(row, limit);
        const uint32_t best = exhaustive(row, 0, limit);
        ASSERT_FALSE(coded.empty());  // one literal of up to 128 always fits
        Bytes decoded;
        ASSERT_TRUE(decode_row(coded, static_cast<uint32_t>(width), decoded));
        ASSERT_EQ(decoded, row);
        ASSERT_LE(coded[0], limit);
        ASSERT_EQ(coded.size(), 1 + best) << "round " << round << " limit " << limit;
    }
    // Runs of three over 300 pixels: 100 repeats unlimited, fewer when limited.
    Bytes row(300);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i / 3 % 2);
    // 100 repeats of 2 bytes each after the count byte. With 50 packets, some of these runs have
    // to be merged into literals.
    EXPECT_EQ(code(row).size(), 1u + 200u);
    const Bytes limited = code(row, 50);
    Bytes decoded;
    ASSERT_TRUE(decode_row(limited, 300, decoded));
    EXPECT_EQ(decoded, row);
    EXPECT_LE(limited[0], 50);
    // No coding of 129 pixels in one packet exists.
    EXPECT_TRUE(code(Bytes(129, 0), 1).empty());
    // 128 equal pixels in one packet: a literal, since a repeat holds 127.
    const Bytes one = code(Bytes(128, 5), 1);
    // Count byte, size byte and 128 pixels; 0x80 is -128 as a signed byte.
    ASSERT_EQ(one.size(), 130u);
    EXPECT_EQ(one[1], 0x80);
}

TEST(ByteRunRow, FullRowsAreOptimalAndNeverLongerThanGreedy) {
    std::mt19937 rng(33);
    for (int round = 0; round < 2000; ++round) {
        // The round number picks the kind of row, so each of the four kinds gets 500 rounds.
        const Bytes row = random_row(rng, 320, round);
        const Bytes coded = code(row);
        Bytes decoded;
        ASSERT_TRUE(decode_row(coded, 320, decoded));
        ASSERT_EQ(decoded, row);
        ASSERT_EQ(coded.size(), plain_optimum(row)) << "round " << round;
        ASSERT_LE(coded.size(), greedy(row)) << "round " << round;
        ASSERT_LE(coded.size(), brun_row_capacity(320));
    }
}

TEST(ByteRunRow, TheListedPacketBoundaries) {
    EXPECT_EQ(code(Bytes(127, 9)), (Bytes{1, 127, 9}));
    // 320 = 127 + 127 + 66, three repeats of 2 bytes and the count byte.
    EXPECT_EQ(code(Bytes(320, 9)), (Bytes{3, 127, 9, 127, 9, 66, 9}));
    Bytes ramp(130);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    const Bytes coded = code(ramp);  // a literal of 128 (size -128), then 2 more
    ASSERT_EQ(coded.size(), 1u + 1 + 128 + 1 + 2);
    EXPECT_EQ(coded[0], 2);
    EXPECT_EQ(coded[1], 0x80);
    // The second size byte follows the count, the first size and 128 pixels, so it is at 1 + 1 +
    // 128 = 130; 0xFE is -2.
    EXPECT_EQ(coded[130], 0xFE);
    EXPECT_EQ(code(Bytes{}), Bytes{0});
}

// --- whole screens

using ByteRunScreen = WriterTest;

// Codes an image placed at kNew and returns the bytes up to the end pointer. A null end means the
// coder gave up, reported through gave_up with an empty result.
Bytes code_screen(const Bytes& image, bool* gave_up) {
    put(kNew, image);
    fill(kOut, 0xEE, 65'000);
    const pc::FarPtr end = brun_compress_screen(kNew, kNew, kOut, 320, 200);
    *gave_up = end.is_null();
    if (end.is_null()) return {};
    // Subtracts linear addresses, since different segment and offset pairs can name the same byte.
    return get(kOut, pc::linear(end).value - pc::linear(kOut).value);
}

TEST_F(ByteRunScreen, RebuildsTheImageOnItsOwn) {
    std::mt19937 rng(34);
    for (int round = 0; round < 40; ++round) {
        Bytes image(64'000);
        for (int y = 0; y < 200; ++y) {
            // Even rounds alternate kinds 0 and 1; odd rounds go 1, 1, 3 over each three rows.
            // Kind 2, noise, is left out, as it would push the screen towards the size limit.
            const Bytes row = random_row(rng, 320, round % 2 == 0 ? y % 2 : 1 + y % 3 / 2 * 2);
            std::copy(row.begin(), row.end(), image.begin() + y * 320);
        }
        bool gave_up = false;
        const Bytes body = code_screen(image, &gave_up);
        if (gave_up) continue;
        EXPECT_EQ(body.size() % 2, 0u);
        // Prefilled with 0x55, a value random_row does not produce for these kinds, so a pixel
        // left undecoded shows up as a difference.
        Bytes decoded(64'000, 0x55);
        brun_decode_lines(body, decoded, 200);
        ASSERT_EQ(decoded, image) << "round " << round;
    }
    bool gave_up = true;
    // A flat row takes 7 bytes (127 + 127 + 66), and 200 of them make 1,400, already even and so
    // without padding.
    EXPECT_EQ(code_screen(Bytes(64'000, 3), &gave_up).size(), 200u * 7u);
}

TEST_F(ByteRunScreen, GivesUpPastSixtyFourThousandBytes) {
    std::mt19937 rng(35);
    Bytes noise_row(320);
    // No two neighbours are equal, so no repeat can save anything: literals of 128, 128 and 64
    // cost 323 bytes, and the count byte makes 324.
    for (size_t i = 0; i < 320; ++i)
        do noise_row[i] = static_cast<uint8_t>(rng());
        while (i > 0 && noise_row[i] == noise_row[i - 1]);
    ASSERT_EQ(code(noise_row).size(), 324u);

    // 197 rows of noise (63,828 bytes), two flat rows (14), and one row coded to
    // exactly what is left: 158 bytes reach 64,000 on the dot, 159 pass it.
    for (uint32_t wanted : {157u, 158u, 159u}) {
        Bytes last;
        // Lengthens a noise prefix before zeros until the row codes to the wanted size. A prefix
        // of 150 that does not end in 0 takes 152 bytes as two literals and the 170 zeros 4 as two
        // repeats: 157 with the count.
        for (size_t k = 0; k <= 320 && last.empty(); ++k) {
            Bytes row(320, 0);
            std::copy(noise_row.begin(), noise_row.begin() + k, row.begin());
            if (code(row).size() == wanted) last = row;
        }
        ASSERT_FALSE(last.empty()) << wanted;
        Bytes image(64'000, 0);
        for (int y = 0; y < 197; ++y) std::copy(noise_row.begin(), noise_row.end(), image.begin() + y * 320);
        std::copy(last.begin(), last.end(), image.begin() + 199 * 320);
        bool gave_up = false;
        const Bytes body = code_screen(image, &gave_up);
        if (wanted == 159) {
            EXPECT_TRUE(gave_up);
        } else {
            ASSERT_FALSE(gave_up) << wanted;
            EXPECT_EQ(body.size(), 64'000u) << "63,999 bytes are padded to 64,000";
            if (wanted == 157) {
                // The pad byte has to be written as 0; the buffer held 0xEE there.
                EXPECT_EQ(body.back(), 0);
            }
        }
    }
    Bytes noise(64'000);
    // 200 rows of 324 bytes make 64,800, past the limit.
    for (int y = 0; y < 200; ++y) std::copy(noise_row.begin(), noise_row.end(), noise.begin() + y * 320);
    bool gave_up = false;
    code_screen(noise, &gave_up);
    EXPECT_TRUE(gave_up);
}

}  // namespace
}  // namespace awtest
