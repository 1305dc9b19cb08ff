// The ring between the card and the host: short reads, underruns, and one producer
// and one consumer on threads of their own.
#include "pc/core/audio_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(Ring, ShortReadsAreSilenceAndCountAsUnderruns) {
    pc::AudioRing ring(8);
    EXPECT_EQ(ring.capacity(), 8u);
    const int16_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten samples offered to a ring of eight: 1 to 8 are kept, and 9 and 10 are dropped and
    // counted.
    EXPECT_EQ(ring.write(in), 8u);
    EXPECT_EQ(ring.dropped_samples(), 2u);
    int16_t out[12];
    // Filled with -1 so that the zeros checked below must have been written as padding.
    std::fill(std::begin(out), std::end(out), int16_t{-1});
    EXPECT_EQ(ring.read_or_silence(std::span(out, 5)), 5u);
    EXPECT_EQ(ring.underruns(), 0u);
    // Only 6, 7 and 8 remain, so a request for six returns 3 and pads three zeros: one underrun,
    // three missing samples.
    EXPECT_EQ(ring.read_or_silence(std::span(out, 6)), 3u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{6, 7, 8, 0, 0, 0}));
    EXPECT_EQ(ring.underruns(), 1u);
    EXPECT_EQ(ring.missing_samples(), 3u);
    // A plain read neither pads nor counts.
    EXPECT_EQ(ring.read(out), 0u);
    EXPECT_EQ(ring.underruns(), 1u);
    // And it wraps.
    EXPECT_EQ(ring.write(std::span(in, 6)), 6u);
    EXPECT_EQ(ring.read(std::span(out, 6)), 6u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Ring, OneProducerAndOneConsumerThreadSeeEverySampleInOrder) {
    pc::AudioRing ring(1024);
    // Far more than 16 bits can number, so the sample values wrap about thirty times, in step on
    // both sides.
    constexpr int kTotal = 2'000'000;
    std::atomic<bool> bad{false};
    std::thread consumer([&] {
        int16_t expect = 0;
        int seen = 0;
        // Neither 97 nor the producer's 61 divides 1024, so block edges shift against the ring's
        // end.
        int16_t block[97];
        while (seen < kTotal) {
            const std::size_t n = ring.read(block);
            for (std::size_t i = 0; i < n; ++i) {
                if (block[i] != expect) bad = true;
                ++expect;
            }
            seen += static_cast<int>(n);
        }
    });
    int16_t next = 0;
    int sent = 0;
    int16_t block[61];
    while (sent < kTotal) {
        const int n = std::min<int>(61, kTotal - sent);
        for (int i = 0; i < n; ++i) block[i] = static_cast<int16_t>(next + i);
        // Capped at the free space so nothing is dropped; the consumer can only enlarge that space
        // meanwhile. A full ring takes 0 and the loop retries.
        const std::size_t put = ring.write(std::span(block, std::min<std::size_t>(n, ring.free_space())));
        // Advances only by what was accepted, so the rest is rebuilt next time round.
        next = static_cast<int16_t>(next + static_cast<int>(put));
        sent += static_cast<int>(put);
    }
    consumer.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(ring.dropped_samples(), 0u);
}

}  // namespace
