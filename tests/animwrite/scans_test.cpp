#include "animwrite/scans.h"

#include <gtest/gtest.h>

#include <random>

#include "animwrite/scan_kernels.h"
#include "support.h"

namespace awtest {
namespace {

using ScanTest = WriterTest;

// Byte-by-byte readings of each scan's definition, for comparison with the
// eight-at-a-time kernels.
uint32_t naive_equal(const Bytes& a, const Bytes& b, uint32_t n) {
    uint32_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}
uint32_t naive_differ(const Bytes& a, const Bytes& b, uint32_t n) {
    uint32_t i = 0;
    while (i < n && a[i] != b[i]) ++i;
    return i;
}
uint32_t naive_run(const Bytes& p, uint32_t n) {
    uint32_t i = 0;
    while (i < n && p[i] == p[0]) ++i;
    return i;
}
uint32_t naive_span(const Bytes& o, const Bytes& v, uint32_t n, uint32_t m) {
    uint32_t i = 0;
    for (;;) {
        while (i < n && o[i] != v[i]) ++i;
        if (i == n) return n;
        if (n - i < m) {
            for (uint32_t j = i; j < n; ++j)
                if (o[j] != v[j]) return n;
            return i;
        }
        uint32_t same = 0;
        while (same < m && o[i + same] == v[i + same]) ++same;
        if (same == m) return i;
        i += same;
    }
}
uint32_t naive_identical(const Bytes& p, uint32_t n, uint32_t m) {
    for (uint32_t i = 0; i + m <= n; ++i) {
        uint32_t run = 1;
        while (i + run < n && p[i + run] == p[i]) ++run;
        if (run >= m && (i == 0 || p[i - 1] != p[i])) return i;
    }
    return n;
}

TEST_F(ScanTest, PrefixComparesCountUpToTheFirstDifferenceOrEquality) {
    put(kOld, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
    put(kNew, Bytes{1, 2, 3, 4, 5, 0, 7, 8, 9});
    EXPECT_EQ(bytes_equal_prefix(kOld, kNew, 3), 3);
    EXPECT_EQ(bytes_equal_prefix(kOld, kNew, 8), 5);
    EXPECT_EQ(bytes_equal_prefix(kOld, kNew, 0), 0);
    EXPECT_EQ(bytes_equal_prefix(kOld, kOld, 9), 9);

    put(kOut, Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(bytes_differ_prefix(kOld, kOut, 8), 8);  // differ everywhere: n
    EXPECT_EQ(bytes_differ_prefix(kOld, kOut, 9), 8);
    EXPECT_EQ(bytes_differ_prefix(kOld, kOut, 0), 0);
    EXPECT_EQ(bytes_differ_prefix(kOld, kNew, 9), 0);
}

TEST_F(ScanTest, WordScansCountWholeWords) {
    // Words 0..3 equal, word 4 differs in its high byte only.
    put(kOld, Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
    put(kNew, Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 0, 6, 6});
    EXPECT_EQ(words_equal_prefix(kOld, kNew, 6), 4);
    EXPECT_EQ(words_equal_prefix(kOld, kNew, 3), 3);
    // A word differs when either byte does; it is equal only when both are.
    put(kOut, Bytes{0, 1, 2, 0, 0, 0, 4, 4});
    EXPECT_EQ(words_differ_prefix(kOld, kOut, 4), 3);
    EXPECT_EQ(words_differ_prefix(kOld, kOut, 2), 2);

    put(kOut, Bytes{7, 1, 7, 1, 7, 1, 7, 2});
    EXPECT_EQ(words_run_length(kOut, 4), 3);
    EXPECT_EQ(words_run_length(kOut, 0), 0);
}

TEST_F(ScanTest, RunLengthStopsAtTheFirstOtherByteOrAtN) {
    put(kOut, Bytes{7, 7, 7, 1, 7});
    EXPECT_EQ(bytes_run_length(kOut, 5), 3);
    EXPECT_EQ(bytes_run_length(kOut, 2), 2);
    EXPECT_EQ(bytes_run_length(kOut, 0), 0);
}

TEST_F(ScanTest, ChangedSpanEndsBeforeTheFirstLongUnchangedRun) {
    // c = changed, u = unchanged. old is all zero; new is 1 where changed.
    struct Case {
        const char* pattern;
        uint16_t m;
        uint16_t expected;
    };
    const Case cases[] = {
        {"cccccc", 4, 6},       // all changed: n
        {"ccuuuuc", 4, 2},      // ends before four unchanged
        {"ccuuuuc", 5, 7},      // four are not enough for m = 5
        {"cuucuuu", 3, 4},      // runs of two belong to the stretch
        {"cccuu", 3, 3},        // short tail, wholly unchanged: left out
        {"ccuc", 3, 4},         // short tail with a change: taken in whole
        {"uuuc", 3, 0},         // starts with the run
        {"cuu", 3, 1},
    };
    for (const Case& c : cases) {
        const std::string pattern = c.pattern;
        Bytes old(pattern.size(), 0), now(pattern.size(), 0);
        for (size_t i = 0; i < pattern.size(); ++i) now[i] = pattern[i] == 'c' ? 1 : 0;
        put(kOld, old);
        put(kNew, now);
        EXPECT_EQ(changed_span_length(kOld, kNew, static_cast<uint16_t>(pattern.size()), c.m),
                  c.expected)
            << pattern << " m=" << c.m;
    }
}

TEST_F(ScanTest, IdenticalRunStartFindsTheFirstLongRun) {
    struct Case {
        Bytes bytes;
        uint16_t n, m, expected;
    };
    const Case cases[] = {
        {{1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4}, 12, 4, 6},
        {{1, 2, 3, 4, 4, 4, 4, 4, 9}, 9, 4, 3},
        {{5, 5, 5, 5, 1}, 5, 4, 0},
        {{1, 4, 4, 4, 4}, 4, 4, 4},  // the run is cut by n: none, so n
        {{1, 2, 1, 2, 1}, 5, 4, 5},
        {{1, 2}, 2, 4, 2},           // fewer than m positions at all
    };
    for (const Case& c : cases) {
        put(kOut, c.bytes);
        EXPECT_EQ(identical_run_start(kOut, c.n, c.m), c.expected);
    }
}

// The kernels compare eight bytes at a time; every length and alignment must give
// what a byte-by-byte reading of the definitions gives.
TEST(ScanKernels, AgreeWithByteByByteDefinitions) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20'000; ++round) {
        const uint32_t n = rng() % 70;
        const uint32_t symbols = 1 + rng() % 3;
        Bytes a(n + 8), b(n + 8);
        for (auto& v : a) v = static_cast<uint8_t>(rng() % symbols);
        for (size_t i = 0; i < b.size(); ++i) b[i] = rng() % 4 == 0 ? a[i] ^ 1 : a[i];
        if (rng() % 2) b = a, b[rng() % b.size()] ^= 0x80;
        const uint32_t m = rng() % 6;
        namespace k = animwrite::kernel;
        ASSERT_EQ(k::equal_prefix(a.data(), b.data(), n), naive_equal(a, b, n));
        ASSERT_EQ(k::differ_prefix(a.data(), b.data(), n), naive_differ(a, b, n));
        ASSERT_EQ(k::run_length(a.data(), n), n == 0 ? 0 : naive_run(a, n));
        if (m > 0) {
            ASSERT_EQ(k::changed_span(a.data(), b.data(), n, m), naive_span(a, b, n, m))
                << "n=" << n << " m=" << m;
            ASSERT_EQ(k::identical_run(a.data(), n, m), naive_identical(a, n, m))
                << "n=" << n << " m=" << m;
        }
    }
}

TEST_F(ScanTest, ScansAtTheTopOfTheAddressSpaceReadTheOpenBus) {
    // FFFF:FFF0 is 16 bytes below the top; past it the bus reads all ones.
    const pc::FarPtr top{0xFFF0, 0xFFFF};
    fill(top, 0xFF, 16);
    EXPECT_EQ(bytes_run_length(top, 40), 40);
    fill(top, 0x00, 16);
    EXPECT_EQ(bytes_run_length(top, 40), 16);
}

}  // namespace
}  // namespace awtest
