/*
 * Builds voice files in memory and checks what VocStream makes of them: the samples, their rates,
 * the markers, the error and whether the file ended. A test appends blocks to a VocFile, then
 * decode_all puts the bytes behind a MemorySource, starts the stream and pumps it into a VocOutput
 * whose items are compared with expected values. The header must be accepted by start before pump
 * is called. Two tests pump the stream themselves to watch its limits, and some of the ADPCM and
 * G.711 tests call the byte decoders directly.
 */
#include "pc/drivers/voc_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/voc_builder.h"

namespace pc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test_support::VocFile;

// Serves reads at any position from a byte vector, so a file can end in the middle of a block or
// header just by having fewer bytes.
class MemorySource : public VocSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }
    Read read(uint32_t position, std::span<uint8_t> out) override {
        ++reads;
        Read r;
        // This has to come before the subtraction below, which is unsigned and would wrap for a
        // position past the end. With 10 bytes, a read of 4 at position 8 gives a count of 2, and
        // one at position 10 returns the default Read.
        if (position >= bytes_.size()) return r;
        r.count = static_cast<uint32_t>(std::min<std::size_t>(out.size(), bytes_.size() - position));
        std::memcpy(out.data(), bytes_.data() + position, r.count);
        return r;
    }
    int reads = 0;

private:
    std::vector<uint8_t> bytes_;
};

// Everything a file decodes to, pumped until it ends (or max_pumps have run).
struct Decoded {
    std::vector<VocItem> items;
    VoiceError error = VoiceError::None;
    bool ended = false;
};

// If start refuses the header, the result has its error, no items and ended false. Otherwise the
// error is taken after the last pump, so damage found in the middle of a file is reported together
// with the items before it.
Decoded decode_all(const std::vector<uint8_t>& bytes, int max_pumps = 1000,
                   VocStream::Limits limits = {}) {
    MemorySource source(bytes);
    VocStream stream(source);
    Decoded d;
    d.error = stream.start();
    if (d.error != VoiceError::None) return d;
    VocOutput out;
    // The loop body is empty because pump does the work in its condition. max_pumps bounds a file
    // that would otherwise repeat for ever.
    for (int i = 0; i < max_pumps && stream.pump(out, limits); ++i) {
    }
    d.items.assign(out.items().begin(), out.items().end());
    d.error = stream.error();
    d.ended = stream.ended();
    return d;
}

std::vector<int16_t> all_samples(const Decoded& d) {
    std::vector<int16_t> s;
    for (const VocItem& i : d.items) {
        if (i.kind == VocItem::Kind::Sound) s.insert(s.end(), i.samples.begin(), i.samples.end());
    }
    return s;
}

// 8-bit unsigned levels as the decoder hands them on.
std::vector<int16_t> levels(std::initializer_list<int> u8) {
    std::vector<int16_t> s;
    // Level 128 is the zero line: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512, not
    // 32767.
    for (int v : u8) s.push_back(static_cast<int16_t>((v - 128) * 256));
    return s;
}

// Compares by cross-multiplying in 64 bits, so no rate is rounded by a division. 1,000,000/100
// equals 10,000/1 because 1,000,000 * 1 = 10,000 * 100.
bool same_rate(SampleRate a, SampleRate b) {
    return uint64_t{a.numerator} * b.denominator == uint64_t{b.numerator} * a.denominator;
}

// ---- ADPCM against the firmware's test vectors ----------------------------------

struct AdpcmCase {
    const char* name;
    uint8_t pack;
    std::vector<uint8_t> data;  // reference first
    std::vector<int16_t> expected;
};

class AdpcmVectors : public ::testing::TestWithParam<AdpcmCase> {};

// The reference byte is itself the first sample, so each expected list starts with 128 for 0x80.
TEST_P(AdpcmVectors, DecodeAsTheDspDoes) {
    const AdpcmCase& c = GetParam();
    const Decoded d = decode_all(VocFile().sound(0x9C, c.pack, c.data).end().bytes);
    EXPECT_EQ(d.error, VoiceError::None);
    EXPECT_THAT(all_samples(d), ElementsAreArray(c.expected));
}

TEST_P(AdpcmVectors, ContinuationBlockCarriesNoReference) {
    // The same data split over a type 1 and a type 2 decodes to the same samples.
    const AdpcmCase& c = GetParam();
    // The head keeps the reference and one code byte, so the tail starts with the level and step
    // already moved. In the four-bit case the level is 150 by then; a decoder that took the tail's
    // first byte, 0x77, for a new reference would give 119 next.
    const std::vector<uint8_t> head(c.data.begin(), c.data.begin() + 2);
    const std::vector<uint8_t> tail(c.data.begin() + 2, c.data.end());
    const Decoded d = decode_all(VocFile().sound(0x9C, c.pack, head).more(tail).end().bytes);
    EXPECT_THAT(all_samples(d), ElementsAreArray(c.expected));
}

// A code byte holds 2, 3 or 4 samples in these packings, which with the reference makes 1 + 5 * 2
// = 11, 1 + 3 * 3 = 10 and 1 + 4 * 4 = 17. In the first row four codes of 7 add 7, 15, 30 and 60:
// that is 7 * step + step / 2 while the step doubles through 1, 2, 4 and 8. The two-bit row also
// runs into the ceiling, where 222 + 48 is held at 255.
INSTANTIATE_TEST_SUITE_P(
    Packings, AdpcmVectors,
    ::testing::Values(
        AdpcmCase{"four_bit", 1, {0x80, 0x77, 0x77, 0x00, 0xF8, 0x12},
                  levels({128, 135, 150, 180, 240, 244, 246, 231, 229, 232, 237})},
        AdpcmCase{"two_six_bit", 2, {0x80, 0x6D, 0xFF, 0x00},
                  levels({128, 131, 138, 144, 130, 102, 78, 86, 90, 92})},
        AdpcmCase{"two_bit", 3, {0x80, 0x55, 0x55, 0xAA, 0x00},
                  levels({128, 129, 132, 138, 150, 174, 222, 255, 255, 239, 231, 227, 225, 226, 226, 226,
                          226})}),
    [](const auto& p) { return std::string(p.param.name); });

// Starts near each end with the packing's largest step. From 250 a code of 7 at step 8 would add
// 60 and reach 310, so a result kept in 8 bits without a clamp would wrap to 54.
TEST(Adpcm, SaturatesAtBothEnds) {
    AdpcmState st{250, 8};
    std::array<uint8_t, 4> s{};
    ASSERT_EQ(adpcm_decode_byte(AdpcmPacking::Bits4, st, 0x77, s), 2);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[1], 255);
    st = AdpcmState{3, 16};
    ASSERT_EQ(adpcm_decode_byte(AdpcmPacking::Bits26, st, 0xFF, s), 3);
    // This packing fills three of the four places, so the fourth is left out of the comparison.
    EXPECT_THAT(std::vector<uint8_t>(s.begin(), s.begin() + 3), ElementsAre(0, 0, 0));
}

TEST(Adpcm, StepStaysWithinEachPackingsRange) {
    // Exhaustive over every byte from every reachable step: the step stays a power
    // of two within the packing's bounds.
    const struct {
        AdpcmPacking p;
        int max;
    } packings[] = {{AdpcmPacking::Bits4, 8}, {AdpcmPacking::Bits26, 16}, {AdpcmPacking::Bits2, 32}};
    for (const auto& k : packings) {
        // Doubling from 1 visits 4, 5 and 6 steps for the three packings, so a change to a
        // packing's largest step must be made in the table above too.
        for (int step = 1; step <= k.max; step *= 2) {
            for (int b = 0; b < 256; ++b) {
                AdpcmState st{128, static_cast<uint8_t>(step)};
                std::array<uint8_t, 4> s{};
                adpcm_decode_byte(k.p, st, static_cast<uint8_t>(b), s);
                EXPECT_GE(st.step, 1);
                EXPECT_LE(st.step, k.max);
                // A power of two has no bit in common with the number below it: 8 & 7 is 0, while
                // 6 & 5 is 4. Zero would pass as well, which is why the check for at least 1 is
                // needed beside it.
                EXPECT_EQ(st.step & (st.step - 1), 0) << "step " << int{st.step};
            }
        }
    }
}

// These codes are the extremes and the values nearest to zero. Mu-law has a code for 0, but
// A-law's smallest magnitudes are 8 and -8, so A-law silence is never quite zero.
TEST(G711, KnownCodes) {
    EXPECT_EQ(mulaw_to_linear(0xFF), 0);
    EXPECT_EQ(mulaw_to_linear(0x00), -32124);
    EXPECT_EQ(mulaw_to_linear(0x80), 32124);
    EXPECT_EQ(alaw_to_linear(0xD5), 8);
    EXPECT_EQ(alaw_to_linear(0x55), -8);
    EXPECT_EQ(alaw_to_linear(0xAA), 32256);
    EXPECT_EQ(alaw_to_linear(0x2A), -32256);
    // Each is odd-symmetric: the sign bit alone flips the value.
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(mulaw_to_linear(static_cast<uint8_t>(c)), -mulaw_to_linear(static_cast<uint8_t>(c | 0x80)));
        EXPECT_EQ(alaw_to_linear(static_cast<uint8_t>(c)), -alaw_to_linear(static_cast<uint8_t>(c | 0x80)));
    }
}

// ---- the header -----------------------------------------------------------------

TEST(VocHeader, RefusesWhatIsNotAVoiceFile) {
    EXPECT_EQ(decode_all({}).error, VoiceError::NotVoiceFile);
    std::vector<uint8_t> bytes = VocFile().end().bytes;
    // One changed byte in the signature is enough to refuse the file, though the rest of the
    // header is intact.
    bytes[0] = 'c';
    EXPECT_EQ(decode_all(bytes).error, VoiceError::NotVoiceFile);
    bytes = VocFile().bytes;
    bytes.resize(25);  // one byte short of a header
    EXPECT_EQ(decode_all(bytes).error, VoiceError::NotVoiceFile);
}

TEST(VocHeader, HonoursTheDataOffsetAndIgnoresTheCheckWord) {
    VocFile f(40);
    f.bytes[0x18] = 0;  // a wrong check word
    // 0x01 is also the type of a sound block. A reader that began at byte 26 instead of the
    // header's offset of 40 would see a sound of 0x010101 bytes here. The fill must come before
    // the blocks are appended, as it runs to the end of the vector.
    std::fill(f.bytes.begin() + 26, f.bytes.end(), 0x01);  // junk a reader must skip
    f.sound(0x9C, 0, {0x80, 0xFF}).end();
    const Decoded d = decode_all(f.bytes);
    EXPECT_EQ(d.error, VoiceError::None);
    EXPECT_THAT(all_samples(d), ElementsAreArray(levels({128, 255})));
}

// ---- blocks ---------------------------------------------------------------------

TEST(VocBlocks, EightBitSoundAtItsTimeConstant) {
    const Decoded d = decode_all(VocFile().sound(0x9C, 0, {0x00, 0x80, 0xFF}).end().bytes);
    ASSERT_EQ(d.items.size(), 1u);
    // Time constant 0x9C is 156, and 1,000,000 / (256 - 156) is 10,000 samples a second.
    EXPECT_TRUE(same_rate(d.items[0].rate, SampleRate{10'000, 1}));
    EXPECT_THAT(d.items[0].samples, ElementsAre(-32768, 0, 32512));
}

TEST(VocBlocks, SilenceHoldsTheLastLevelForPeriodPlusOne) {
    const Decoded d = decode_all(VocFile().sound(0x9C, 0, {0x90}).silence(4, 0x83).end().bytes);
    // The silence has a rate of its own, 1,000,000 / 125 = 8,000, so it comes as a second item.
    // Its length field of 4 means five periods, each at the level of the last sample, 0x90, and
    // not at zero.
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_TRUE(same_rate(d.items[1].rate, SampleRate{1'000'000, 256 - 0x83}));
    EXPECT_THAT(d.items[1].samples, ElementsAreArray(std::vector<int16_t>(5, 0x10 * 256)));
}

TEST(VocBlocks, MarkersTextAndUnknownTypesInOrder) {
    VocFile f;
    f.sound(0x9C, 0, {0x81}).marker(7).text("hello").block(0x42, {1, 2, 3}).sound(0x9C, 0, {0x82}).marker(0x1234).end();
    const Decoded d = decode_all(f.bytes);
    EXPECT_EQ(d.error, VoiceError::None);
    // The text and the unknown block leave no item behind, so what remains is sound, marker,
    // sound, marker. Marker numbers are 16 bits wide, which 0x1234 checks.
    ASSERT_EQ(d.items.size(), 4u);
    EXPECT_EQ(d.items[1].kind, VocItem::Kind::Marker);
    EXPECT_EQ(d.items[1].marker, 7);
    EXPECT_THAT(d.items[2].samples, ElementsAreArray(levels({0x82})));
    EXPECT_EQ(d.items[3].marker, 0x1234);
}

TEST(VocBlocks, RepeatPlaysCountPlusOneTimesAndNests) {
    VocFile f;
    // The inner count has to begin afresh on each outer pass. If it stayed used up after the
    // first, the later passes would play 0x20 once instead of twice.
    f.repeat(2).sound(0x9C, 0, {0x10}).repeat(1).sound(0x9C, 0, {0x20}).repeat_end().repeat_end().end();
    const Decoded d = decode_all(f.bytes);
    EXPECT_EQ(d.error, VoiceError::None);
    // Three outer passes, each with two inner ones.
    EXPECT_THAT(all_samples(d), ElementsAreArray(levels({0x10, 0x20, 0x20, 0x10, 0x20, 0x20, 0x10, 0x20, 0x20})));
}

TEST(VocBlocks, EndlessRepeatGoesOnWithinEachPumpsLimits) {
    VocFile f;
    f.repeat(0xFFFF).sound(0x9C, 0, {0x40, 0x41}).repeat_end().end();
    MemorySource source(f.bytes);
    VocStream stream(source);
    ASSERT_EQ(stream.start(), VoiceError::None);
    for (int i = 0; i < 3; ++i) {
        // A new output for each pump makes sample_count the yield of that pump alone.
        VocOutput out;
        EXPECT_TRUE(stream.pump(out, VocStream::Limits{16 * 1024, 1000}));
        EXPECT_GE(out.sample_count(), 1000u);
        // The sample limit is where a pump stops adding sound, not an exact size: it may go over
        // by up to the two samples of the looped block.
        EXPECT_LE(out.sample_count(), 1002u);
    }
}

TEST(VocBlocks, RepeatOfNothingAudibleDoesNotSpin) {
    // An endless loop around a marker and text would never play a sample.
    VocFile f;
    f.repeat(0xFFFF).marker(3).text("x").repeat_end().repeat(50).repeat_end().sound(0x9C, 0, {0x99}).end();
    // Ten pumps must see the whole file through, so a pass that gives no samples has to end its
    // loop whatever the count says. The sound after both loops proves that reading goes on behind
    // them.
    const Decoded d = decode_all(f.bytes, 10);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.error, VoiceError::None);
    EXPECT_THAT(all_samples(d), ElementsAreArray(levels({0x99})));
}

TEST(VocBlocks, ExtendedAttributesGiveTheDspsRealRateAndMixStereo) {
    // 44,100 Hz mono: TC16 59,732, of which the DSP takes the high byte E9h.
    VocFile mono;
    mono.extended(59'732, 0, 0).sound(0x00, 3, {0x80, 0x90}).end();  // the type 1's own bytes are ignored
    Decoded d = decode_all(mono.bytes);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_TRUE(same_rate(d.items[0].rate, SampleRate{1'000'000, 23}));  // 43,478 Hz
    // Had pack 3 been obeyed, these two bytes would have given five samples: the reference and
    // four codes from 0x90.
    EXPECT_THAT(d.items[0].samples, ElementsAreArray(levels({0x80, 0x90})));

    // 22,050 Hz stereo: TC16 = 65536 - 256,000,000 / 44,100 = 59,732 again; per channel half.
    VocFile stereo;
    stereo.extended(59'732, 0, 1).sound(0x9C, 0, {0x80, 0xA0, 0x00, 0x40}).sound(0x9C, 0, {0x80}).end();
    d = decode_all(stereo.bytes);
    ASSERT_EQ(d.items.size(), 2u);
    // Each channel's sample takes 23 us and a frame holds two, so the mixed sound runs at
    // 1,000,000 / 46, about 21,739 frames a second.
    EXPECT_TRUE(same_rate(d.items[0].rate, SampleRate{1'000'000, 46}));
    // The channels are averaged around the zero line: 0x80 and 0xA0 are 0 and 0x20, giving 0x10,
    // while 0x00 and 0x40 are -0x80 and -0x40, giving -0x60.
    EXPECT_THAT(d.items[0].samples, ElementsAre(0x10 * 256, -0x60 * 256));
    EXPECT_TRUE(same_rate(d.items[1].rate, SampleRate{10'000, 1}));  // a lone type 1 is mono again
}

TEST(VocBlocks, NewFormatBlocks) {
    VocFile f;
    f.sound9(22'050, 16, 2, 0x0004, {0x00, 0x10, 0x00, 0x30, 0xFF, 0xFF, 0x01, 0x00})  // 16-bit stereo
        .sound9(8'000, 8, 1, 0x0000, {0xC0})                                              // 8-bit mono
        .sound9(8'000, 8, 1, 0x0007, {0xFF, 0x80})                                        // mu-law
        .sound9(8'000, 8, 1, 0x0006, {0xD5})                                              // A-law
        .sound9(11'025, 4, 1, 0x0001, {0x80, 0x77})                                       // 4-bit ADPCM
        .end();
    const Decoded d = decode_all(f.bytes);
    EXPECT_EQ(d.error, VoiceError::None);
    // Five blocks make three items. The middle three have the same rate and run on in one item
    // although their encodings differ.
    ASSERT_EQ(d.items.size(), 3u);
    EXPECT_TRUE(same_rate(d.items[0].rate, SampleRate{1'000'000, 46}));  // 44,100 a second: 43,478
    EXPECT_THAT(d.items[0].samples, ElementsAre(0x2000, 0));  // (0x1000 + 0x3000) / 2, (-1 + 1) / 2
    EXPECT_TRUE(same_rate(d.items[1].rate, SampleRate{8'000, 1}));
    EXPECT_THAT(d.items[1].samples, ElementsAre(0x40 * 256, 0, 32124, 8));
    // As in a type 1 block, the first ADPCM byte is the reference, and 0x77 then adds 7 and 15.
    EXPECT_THAT(d.items[2].samples, ElementsAreArray(levels({128, 135, 150})));
}

TEST(VocBlocks, ARateTheDspCannotMakeIsTheNearestTimeConstants) {
    struct Case {
        uint32_t rate;
        uint8_t channels;
        uint32_t periods;  // of the DSP's 1 us, for all channels
    };
    // Nearness is judged in hertz, not in periods. 16,000 Hz needs 62.5 periods, halfway between
    // 62 and 63, but 15,873 Hz is 127 away and 16,129 Hz is 129 away, so 63 wins.
    const Case cases[] = {
        {22'050, 1, 45},     // 22,222 Hz, as a card played it
        {11'025, 1, 91},     // 10,989 Hz
        {16'000, 1, 63},     // 15,873 Hz is nearer than 16,129 Hz
        {8'000, 1, 125},     // made exactly
        {22'050, 2, 23},     // 43,478 Hz over the two channels
        {3'000, 1, 256},     // below the slowest, time constant 0: 3,906 Hz
        {1'000'000, 1, 1},   // above the fastest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<uint8_t> data(c.channels, 0x80);
        const Decoded d = decode_all(VocFile().sound9(c.rate, 8, c.channels, 0x0000, data).end().bytes);
        ASSERT_EQ(d.items.size(), 1u);
        // The table counts periods per single channel sample, while an item's rate counts frames.
        // For 22,050 Hz stereo that is 23 * 2 = 46 periods.
        EXPECT_TRUE(same_rate(d.items[0].rate, SampleRate{1'000'000, c.periods * c.channels}));
    }
}

// ---- damage ---------------------------------------------------------------------

struct DamageCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> samples;  // what still plays
    VoiceError error;
};

class VocDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VocDamage, EndsWithItsErrorAfterWhatCouldPlay) {
    const DamageCase& c = GetParam();
    const Decoded d = decode_all(c.bytes);
    // decode_all leaves ended false when start fails, so this also shows that the header was
    // accepted and the fault was met while pumping.
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.error, c.error);
    EXPECT_THAT(all_samples(d), ElementsAreArray(c.samples));
}

std::vector<uint8_t> truncated_sound() {
    VocFile f;
    f.block(1, {0x9C, 0x00, 0x11, 0x22}, 100);  // says 100 bytes, holds 4
    return f.bytes;
}

std::vector<uint8_t> half_a_header() {
    VocFile f;
    f.sound(0x9C, 0, {0x33});
    // A block header is a type byte and three length bytes. These are the type and the first
    // length byte, so even the size of the block is unknown.
    f.bytes.push_back(0x01);
    f.bytes.push_back(0x10);
    return f.bytes;
}

std::vector<uint8_t> truncated_marker() {
    VocFile f;
    // The marker block declares two bytes and holds one. Unlike a cut sound, half a marker gives
    // nothing, and only the sound before it is left.
    f.sound(0x9C, 0, {0x44}).block(4, {0x01}, 2);
    return f.bytes;
}

// A file that stops exactly between two blocks ends without an error even when the terminator is
// absent; stopping inside a block is BadData. A continuation needs an earlier sound to take its
// rate and packing from, and a silence needs three bytes, two for the length and one for the rate.
// The other rows have a packing, rate, channel count or stereo mode that cannot be played.
INSTANTIATE_TEST_SUITE_P(
    Files, VocDamage,
    ::testing::Values(
        DamageCase{"no_terminator", VocFile().sound(0x9C, 0, {0x55}).bytes, levels({0x55}), VoiceError::None},
        DamageCase{"type_zero_alone", VocFile().end().bytes, {}, VoiceError::None},
        DamageCase{"sound_past_the_end", truncated_sound(), levels({0x11, 0x22}), VoiceError::BadData},
        DamageCase{"half_a_block_header", half_a_header(), levels({0x33}), VoiceError::BadData},
        DamageCase{"marker_past_the_end", truncated_marker(), levels({0x44}), VoiceError::BadData},
        DamageCase{"pack_four", VocFile().sound(0x9C, 4, {1, 2}).end().bytes, {}, VoiceError::BadData},
        DamageCase{"continuation_first", VocFile().more({1, 2}).end().bytes, {}, VoiceError::BadData},
        DamageCase{"short_silence", VocFile().block(3, {1, 0}).end().bytes, {}, VoiceError::BadData},
        DamageCase{"adpcm_16_to_4", VocFile().sound9(8000, 4, 1, 0x0200, {1}).end().bytes, {}, VoiceError::BadData},
        DamageCase{"rate_zero", VocFile().sound9(0, 8, 1, 0, {1}).end().bytes, {}, VoiceError::BadData},
        DamageCase{"three_channels", VocFile().sound9(8000, 8, 3, 0, {1, 2, 3}).end().bytes, {}, VoiceError::BadData},
        DamageCase{"stereo_mode_two", VocFile().extended(0xD000, 0, 2).sound(0, 0, {1}).end().bytes, {},
                   VoiceError::BadData}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(VocBlocks, PumpStopsAtItsInputLimitAndGoesOnWhereItStopped) {
    std::vector<uint8_t> data(10'000);
    // Neighbouring bytes differ and the pattern repeats only after 256, so a byte lost or read
    // twice where two pumps meet shifts what follows and shows.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> bytes = VocFile().sound(0x9C, 0, data).end().bytes;
    MemorySource source(bytes);
    VocStream stream(source);
    ASSERT_EQ(stream.start(), VoiceError::None);
    std::vector<int16_t> got;
    int pumps = 0;
    for (;;) {
        VocOutput out;
        // The sample limit of 1,048,576 is far above the 10,000 samples here, which leaves the
        // input limit as the one that stops a pump.
        const bool more = stream.pump(out, VocStream::Limits{4096, 1 << 20});
        ++pumps;
        for (const VocItem& i : out.items()) got.insert(got.end(), i.samples.begin(), i.samples.end());
        // Tested after the samples are taken, because the pump that returns false may still have
        // delivered some.
        if (!more) break;
    }
    // Two pumps of 4,096 bytes cover 8,192, less than the data alone, so a third is needed.
    EXPECT_GE(pumps, 3);
    ASSERT_EQ(got.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(got[i], (data[i] - 128) * 256) << i;
}

}  // namespace
}  // namespace pc
