// The GIF writer's image data made on threads: the same bytes, and the same
// candidate chosen, as when every encoding runs on the caller's thread, with
// several frames on their way at once.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "apps/fli/gif_writer.h"

namespace {

using fli::gif::Indices;
using fli::gif::ShortestLzw;

struct Candidates {
    std::vector<uint8_t> pixels, cleared;
    std::vector<Indices> list() const { return {{pixels, {}}, {pixels, cleared}, {cleared, pixels}}; }
};

// Noise in runs, with a share of the pixels that may be left as they were.
Candidates frame(unsigned seed, size_t size, int staying_percent) {
    std::mt19937 random(seed);
    Candidates c{std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
    for (size_t i = 0; i < size; ++i) {
        c.pixels[i] = i % 7 == 0 || i == 0 ? uint8_t(random() % 200) : c.pixels[i - 1];
        c.cleared[i] = int(random() % 100) < staying_percent ? uint8_t(255) : c.pixels[i];
    }
    return c;
}

TEST(ShortestLzw, OnThreadsItGivesWhatTheCallersThreadGives) {
    std::vector<Candidates> frames;
    for (unsigned seed = 0; seed < 6; ++seed) frames.push_back(frame(seed, 20000 + seed * 7919, int(seed) * 20));
    frames.push_back(frame(9, 1, 0));  // a single pixel
    ShortestLzw alone(0, 1), threaded(5, 3);
    std::vector<ShortestLzw::Shortest> expected;
    for (const Candidates& f : frames) expected.push_back(alone.start(f.list()).take());
    // Three frames on their way before the first is taken.
    std::vector<ShortestLzw::Encoding> on_their_way;
    std::vector<size_t> which;
    for (size_t i = 0; i < frames.size(); ++i) {
        on_their_way.push_back(threaded.start(frames[i].list()));
        if (on_their_way.size() < 3 && i + 1 < frames.size()) continue;
        for (ShortestLzw::Encoding& e : on_their_way) {
            const ShortestLzw::Shortest got = e.take();
            const size_t at = which.size();
            which.push_back(got.which);
            EXPECT_EQ(got.which, expected[at].which) << "frame " << at;
            EXPECT_EQ(got.data, expected[at].data) << "frame " << at;
        }
        on_their_way.clear();
    }
    ASSERT_EQ(which.size(), frames.size());
    // Mostly transparent pixels encode shorter than their own indices.
    EXPECT_EQ(expected[0].which, 0u);
    EXPECT_GT(expected[5].which, 0u);
    // The minimum code size first, the terminator last.
    for (const ShortestLzw::Shortest& s : expected) {
        ASSERT_GE(s.data.size(), 3u);
        EXPECT_EQ(s.data.front(), 8);
        EXPECT_EQ(s.data.back(), 0);
    }
}

}  // namespace
