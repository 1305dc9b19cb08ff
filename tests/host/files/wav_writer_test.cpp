// The WAV writer: a mono 16-bit file whose header counts what it holds, and a
// file that cannot be written, said so.
#include "host/files/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "pc/core/time.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::le32;
using test_support::read_bytes;

TEST(WavWriter, WritesAMono16BitFileWithItsSizes) {
    const test_support::TempDir dir;
    const auto path = dir / "out.wav";
    {
        host::WavWriter wav(path, pc::kOplHz);
        ASSERT_TRUE(wav.ok());
        // Zero, both signs and both ends of the 16-bit range, so clipping or a lost sign would
        // have values to show on.
        const int16_t samples[] = {0, 1, -1, 32767, -32768};
        wav.write(samples);
        // A second call adds to the first: 5 + 2 = 7 samples, or 14 bytes of data in the header.
        wav.write(std::span(samples, 2));
        EXPECT_TRUE(wav.close());
        EXPECT_EQ(wav.samples_written(), 7u);
    }
    const auto b = read_bytes(path);
    ASSERT_EQ(b.size(), 44u + 14u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out the tag and itself: 58 - 8 = 50.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);   // PCM
    EXPECT_EQ(b[22] | b[23] << 8, 1);   // mono
    EXPECT_EQ(le32(b, 24), 49'716u);
    EXPECT_EQ(le32(b, 28), 2u * 49'716u);
    EXPECT_EQ(b[32] | b[33] << 8, 2);
    EXPECT_EQ(b[34] | b[35] << 8, 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 14u);
    // Sample 3 starts 6 bytes into the data; 32767 is 0x7FFF, stored low byte first as FF 7F.
    EXPECT_EQ(b[44 + 6], 0xFF);
    EXPECT_EQ(b[44 + 7], 0x7F);
}

TEST(WavWriter, SaysSoWhenItCannotWrite) {
    host::WavWriter wav("/nonexistent-directory/x.wav", pc::kOplHz);
    EXPECT_FALSE(wav.ok());
    // The failed open is still reported at close, so a caller that checks only there learns of it.
    EXPECT_FALSE(wav.close());
}

}  // namespace
