// The demo files the build makes: the tune parses as a well-formed CMF file of the
// right length with rhythm mode and markers, both voice files are well-formed VOC
// files, the ADPCM encoder's output decodes (by the DSP's rules, restated here)
// close to what went in, and the animation plays through the library's reader and
// loops without a seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "animwrite/memory_screen.h"
#include "apps/demo/voc_writer.h"
#include "pc/core/machine.h"
#include "pc/drivers/cmf_format.h"
#include "pc/drivers/voc_format.h"
#include "runtime/c_runtime.h"
#include "tests/support/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kDemoDir = KOLBRAND_DEMO_DIR;

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test_support::le16;
using test_support::le24;

// ---------------------------------------------------------------- the tune

struct MidiEvent {
    uint32_t tick = 0;
    uint8_t status = 0;
    uint8_t a = 0, b = 0;
};

struct Music {
    std::vector<MidiEvent> events;
    uint32_t end_tick = 0;
    bool ended = false;         // FF 2F 00 seen
    std::size_t end_at = 0;     // just past it
};

// The event stream as a sequencer reads it: VLQ deltas, running status, meta and
// system-exclusive events passed over.
Music parse_music(const Bytes& b, std::size_t at) {
    Music m;
    uint32_t tick = 0;
    uint8_t running = 0;
    auto vlq = [&]() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = b.at(at++);
            v = (v << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) return v;
        }
        ADD_FAILURE() << "delta time longer than four bytes at " << at;
        return v;
    };
    while (at < b.size()) {
        tick += vlq();
        uint8_t status = b.at(at);
        if (status < 0x80) {
            status = running;
            EXPECT_NE(status, 0) << "data byte without a status at " << at;
        } else {
            ++at;
        }
        if (status == 0xFF) {
            const uint8_t type = b.at(at++);
            const uint32_t length = vlq();
            at += length;
            if (type == 0x2F) {
                m.ended = true;
                m.end_tick = tick;
                m.end_at = at;
                return m;
            }
            continue;
        }
        if (status == 0xF0) {
            while (b.at(at++) != 0xF7) {
            }
            continue;
        }
        running = status;
        MidiEvent e{tick, status, b.at(at++), 0};
        const uint8_t kind = status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0) e.b = b.at(at++);
        m.events.push_back(e);
    }
    return m;
}

class DemoTune : public ::testing::Test {
protected:
    void SetUp() override {
        cmf = read_file(kDemoDir / "kolbrand.cmf");
        ASSERT_GE(cmf.size(), uint32_t{pc::cmf::kHeaderSize});
        ASSERT_LE(cmf.size(), 65'536u);  // the intro loads it into one segment
        music = parse_music(cmf, le16(cmf, pc::cmf::kMusicOffset));
    }
    Bytes cmf;
    Music music;
};

TEST_F(DemoTune, HeaderFieldsAndOffsetsAreThoseOfAWellFormedFile) {
    EXPECT_EQ(std::string(cmf.begin(), cmf.begin() + 4), pc::cmf::kSignature);
    EXPECT_EQ(le16(cmf, pc::cmf::kVersion), 0x0101u);
    const uint32_t instruments = le16(cmf, pc::cmf::kInstrumentOffset);
    const uint32_t count = le16(cmf, pc::cmf::kInstrumentCount);
    EXPECT_GE(instruments, uint32_t{pc::cmf::kHeaderSize});
    EXPECT_GE(count, 4u);  // bass, lead, pad and drums at the least
    EXPECT_EQ(cmf[pc::cmf::kInstrumentCount], count);  // the intro reads only the low byte
    EXPECT_LE(instruments + pc::cmf::kInstrumentRecordSize * count, le16(cmf, pc::cmf::kMusicOffset));
    EXPECT_LT(le16(cmf, pc::cmf::kMusicOffset), cmf.size());

    // The clock: 96 ticks a second as a signed word, so the divisor is 12,428.
    const auto ticks = static_cast<int16_t>(le16(cmf, pc::cmf::kTicksPerSecond));
    EXPECT_EQ(ticks, 96);
    EXPECT_EQ(1'193'180 / static_cast<int32_t>(ticks), 12'428);
    EXPECT_EQ(le16(cmf, pc::cmf::kTicksPerQuarter) * le16(cmf, pc::cmf::kTempo), 96u * 60u);  // ticks per quarter at the tempo

    for (std::size_t field : {pc::cmf::kTitleOffset, pc::cmf::kComposerOffset, pc::cmf::kRemarksOffset}) {
        const uint32_t at = le16(cmf, field);
        ASSERT_GE(at, uint32_t{pc::cmf::kHeaderSize}) << field;
        const auto nul = std::find(cmf.begin() + at, cmf.end(), 0);
        ASSERT_NE(nul, cmf.end()) << field;
        const std::string text(cmf.begin() + at, nul);
        EXPECT_FALSE(text.empty()) << field;
        EXPECT_LE(text.size(), 32u) << field;
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
    }
}

TEST_F(DemoTune, InstrumentRecordsFitTheChip) {
    const uint32_t at = le16(cmf, pc::cmf::kInstrumentOffset);
    for (uint32_t i = 0; i < le16(cmf, pc::cmf::kInstrumentCount); ++i) {
        const uint8_t* r = &cmf.at(at + pc::cmf::kInstrumentRecordSize * i);
        EXPECT_LE(r[8], 3) << i;                // waveforms 0..3
        EXPECT_LE(r[9], 3) << i;
        EXPECT_EQ(r[10] & 0xF0, 0) << i;        // feedback and connection only
        EXPECT_LT(r[3] & 0x3F, 0x30) << i;      // the carrier is audible
        for (int k = 11; k < 16; ++k) EXPECT_EQ(r[k], 0) << i << ':' << k;
    }
}

TEST_F(DemoTune, StreamEndsWithEndOfTrackAndLastsBetweenHalfAMinuteAndAMinuteAndAHalf) {
    ASSERT_TRUE(music.ended);
    EXPECT_EQ(music.end_at, cmf.size());
    EXPECT_EQ(cmf[cmf.size() - 3], 0xFF);
    EXPECT_EQ(cmf[cmf.size() - 2], 0x2F);
    EXPECT_EQ(cmf[cmf.size() - 1], 0x00);
    const double seconds = music.end_tick / 96.0;
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 90.0);
}

TEST_F(DemoTune, RhythmModeComesOnBeforeTheFirstDrumAndEveryMarkerIsNonzero) {
    uint32_t rhythm_on = UINT32_MAX;
    std::vector<uint8_t> markers;
    uint32_t first_drum = UINT32_MAX;
    for (const MidiEvent& e : music.events) {
        const uint8_t kind = e.status & 0xF0, channel = e.status & 0x0F;
        if (kind == 0xB0 && e.a == 0x67) {
            EXPECT_EQ(e.b, 1);
            rhythm_on = std::min(rhythm_on, e.tick);
        }
        if (kind == 0xB0 && e.a == 0x66) markers.push_back(e.b);
        if (kind == 0x90 && e.b > 0 && channel >= 11) first_drum = std::min(first_drum, e.tick);
    }
    ASSERT_NE(rhythm_on, UINT32_MAX);
    EXPECT_LE(rhythm_on, first_drum);
    ASSERT_FALSE(markers.empty());
    for (uint8_t v : markers) {
        EXPECT_GE(v, 1);  // a 0 would read as the end of the music
        EXPECT_LE(v, 127);
    }
}

// The rhythm-mode driver has six melodic voices: more notes at once would steal.
// Every note that starts also stops, and programs name records of the table.
TEST_F(DemoTune, NotesPairUpAndNeverNeedMoreThanTheSixMelodicVoices) {
    std::map<std::pair<uint8_t, uint8_t>, int> sounding;
    std::set<uint8_t> channels;
    int melodic = 0, most = 0;
    for (const MidiEvent& e : music.events) {
        const uint8_t kind = e.status & 0xF0, channel = e.status & 0x0F;
        const bool on = kind == 0x90 && e.b > 0;
        const bool off = kind == 0x80 || (kind == 0x90 && e.b == 0);
        const std::pair<uint8_t, uint8_t> key{channel, e.a};
        if (kind == 0xC0) {
            EXPECT_LT(e.a, le16(cmf, 0x24));
        }
        if (on) {
            EXPECT_EQ(sounding[key]++, 0) << "key struck twice at " << e.tick;
            if (channel < 11) most = std::max(most, ++melodic);
            channels.insert(channel);
        }
        if (off) {
            EXPECT_EQ(sounding[key]--, 1) << "key released unstruck at " << e.tick;
            if (channel < 11) --melodic;
        }
    }
    for (const auto& [key, n] : sounding) EXPECT_EQ(n, 0) << "hanging note " << int(key.second);
    EXPECT_LE(most, 6);
    EXPECT_GE(most, 3);
    for (uint8_t drum = 11; drum < 16; ++drum) EXPECT_TRUE(channels.count(drum)) << int(drum);
    for (uint8_t ch = 0; ch < 16; ++ch) EXPECT_EQ(cmf[0x14 + ch], channels.count(ch) ? 1 : 0) << int(ch);
}

// ---------------------------------------------------------------- ADPCM

// The DSP's 4-bit decoder: reference byte, then codes high nibble first; sign in
// bit 3, magnitude m; d = m * s + s / 2, saturating; s halves on m = 0 (not below
// 1) and doubles on m >= 5 (not above 8).
std::vector<int> dsp_decode_4bit(const Bytes& packed) {
    std::vector<int> out;
    if (packed.empty()) return out;
    int value = packed[0], s = 1;
    out.push_back(value);
    for (std::size_t i = 1; i < packed.size(); ++i) {
        for (int code : {packed[i] >> 4, packed[i] & 0x0F}) {
            const int m = code & 7, half = s >> 1, d = m * s + half;
            value = (code & 8) ? std::max(value - d, 0) : std::min(value + d, 255);
            if (m == 0) s = std::max(half, 1);
            else if (m >= 5) s = std::min(2 * s, 8);
            out.push_back(value);
        }
    }
    return out;
}

TEST(Adpcm4, ReferenceDecoderGivesThePublishedVector) {
    EXPECT_EQ(dsp_decode_4bit({0x80, 0x77, 0x77, 0x00, 0xF8, 0x12}),
              (std::vector<int>{128, 135, 150, 180, 240, 244, 246, 231, 229, 232, 237}));
}

TEST(Adpcm4, LibraryDecoderAgreesWithTheReferenceOnAnyBytes) {
    std::mt19937 rng(7);
    for (int run = 0; run < 50; ++run) {
        Bytes packed(1 + rng() % 300);
        for (auto& b : packed) b = static_cast<uint8_t>(rng());
        const Bytes ours = demo::adpcm4_decode(packed);
        const std::vector<int> reference = dsp_decode_4bit(packed);
        ASSERT_EQ(ours.size(), reference.size());
        for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], reference[i]) << run << ':' << i;
    }
}

struct Error {
    double rms = 0;
    int peak = 0;
};

Error compare(const Bytes& original, const std::vector<int>& decoded) {
    EXPECT_GE(decoded.size(), original.size());
    Error e;
    double sum = 0;
    for (std::size_t i = 0; i < original.size() && i < decoded.size(); ++i) {
        const int d = decoded[i] - original[i];
        sum += d * d;
        e.peak = std::max(e.peak, std::abs(d));
    }
    e.rms = std::sqrt(sum / static_cast<double>(original.size()));
    return e;
}

Bytes tone(std::size_t n, double amplitude, double hz, double rate = 11'111) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return out;
}

struct SignalCase {
    const char* name;
    Bytes samples;
    double rms;  // bound on the RMS error, in 8-bit steps
    int peak;    // bound on the largest error
};

TEST(Adpcm4, EncodedSignalsDecodeCloseToTheOriginal) {
    Bytes sweep(6'000), steps(4'000, 0x80), noise(3'000);
    for (std::size_t i = 0; i < sweep.size(); ++i)
        sweep[i] = static_cast<uint8_t>(std::lround(128 + 90 * std::sin(2 * std::numbers::pi * (50 + 0.075 * i) * i / 11'111)));
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = (i / 500) % 2 ? 0xE0 : 0x20;
    std::mt19937 rng(11);
    for (auto& v : noise) v = static_cast<uint8_t>(128 + static_cast<int>(rng() % 41) - 20);
    const std::vector<SignalCase> cases{
        {"silence", Bytes(1'001, 0x80), 0.0, 0},
        {"quiet tone", tone(5'000, 12, 300), 0.5, 2},
        // The step starts at 1 and needs a few codes to grow: the onset of a
        // loud tone is where the largest error is.
        {"loud tone", tone(5'000, 100, 440), 2.5, 30},
        {"full-scale tone", tone(5'000, 127, 200), 1.5, 10},
        {"sweep", sweep, 2.5, 10},
        // Jumps of 192 are far beyond the largest step: the error is large at each
        // edge and must die away soon after.
        {"square wave", steps, 8.0, 192},
        {"noise", noise, 2.5, 20},
    };
    for (const SignalCase& c : cases) {
        const Bytes packed = demo::adpcm4_encode(c.samples);
        ASSERT_EQ(packed.size(), 1 + c.samples.size() / 2) << c.name;  // reference, two codes a byte
        EXPECT_EQ(packed[0], c.samples[0]) << c.name;
        const Error e = compare(c.samples, dsp_decode_4bit(packed));
        EXPECT_LE(e.rms, c.rms) << c.name;
        EXPECT_LE(e.peak, c.peak) << c.name;
    }
}

TEST(Adpcm4, LookingAheadDoesNoWorseThanChoosingEachCodeAlone) {
    const Bytes speechlike = [] {
        Bytes out(8'000);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * i / 2'000.0);
            const double v = env * (70 * std::sin(0.11 * i) + 30 * std::sin(0.53 * i) + 15 * std::sin(1.7 * i));
            out[i] = static_cast<uint8_t>(std::lround(128 + v));
        }
        return out;
    }();
    const Error greedy = compare(speechlike, dsp_decode_4bit(demo::adpcm4_encode(speechlike, 1)));
    const Error ahead = compare(speechlike, dsp_decode_4bit(demo::adpcm4_encode(speechlike, 3)));
    EXPECT_LE(ahead.rms, greedy.rms);
}

TEST(Adpcm4, EdgeLengths) {
    EXPECT_TRUE(demo::adpcm4_encode({}).empty());
    const Bytes one{0x42};
    EXPECT_EQ(demo::adpcm4_encode(one), one);  // the reference byte alone
    // An odd code count is completed with the last sample again.
    const Bytes two{0x80, 0x90};
    const Bytes packed = demo::adpcm4_encode(two);
    ASSERT_EQ(packed.size(), 2u);
    // From step 1 the first code reaches 135 at best, and stepping up on it lets
    // the second land on 0x90 exactly: what a look-ahead finds and greed misses.
    EXPECT_EQ(dsp_decode_4bit(packed), (std::vector<int>{0x80, 135, 0x90}));
}

// ---------------------------------------------------------------- VOC

TEST(VocWriter, TimeConstants) {
    EXPECT_EQ(demo::voc_time_constant(10'000), 0x9C);
    EXPECT_EQ(demo::voc_time_constant(11'111), 166);
    EXPECT_EQ(demo::voc_time_constant(22'050), 211);
    EXPECT_NEAR(demo::voc_rate(166), 11'111.1, 0.1);
}

struct VocBlock {
    uint8_t type = 0;
    std::size_t body = 0;    // offset of the body
    uint32_t length = 0;
};

// Walks the blocks; the last one must be the terminator at the end of the file.
std::vector<VocBlock> voc_blocks(const Bytes& voc) {
    std::vector<VocBlock> blocks;
    EXPECT_GE(voc.size(), 27u);
    if (voc.size() < 27) return blocks;
    EXPECT_EQ(std::string(voc.begin(), voc.begin() + 19), "Creative Voice File");
    EXPECT_EQ(voc[19], 0x1A);
    EXPECT_EQ(le16(voc, pc::voc::kDataOffset), pc::voc::kHeaderSize);
    EXPECT_EQ(le16(voc, pc::voc::kVersion), 0x010Au);
    EXPECT_EQ(le16(voc, pc::voc::kVersionCheck), 0x1129u);
    std::size_t at = le16(voc, pc::voc::kDataOffset);
    while (at < voc.size()) {
        VocBlock block{voc[at], at + 1, 0};
        if (block.type == 0) {
            blocks.push_back(block);
            EXPECT_EQ(at + 1, voc.size()) << "bytes after the terminator";
            return blocks;
        }
        EXPECT_LE(at + 4, voc.size());
        if (at + 4 > voc.size()) break;
        block.length = le24(voc, at + 1);
        block.body = at + 4;
        EXPECT_LE(block.body + block.length, voc.size()) << "block past the end";
        blocks.push_back(block);
        at = block.body + block.length;
    }
    ADD_FAILURE() << "no terminator";
    return blocks;
}

TEST(VocWriter, LongDataSpillsIntoContinuationBlocks) {
    const uint32_t first_max = pc::voc::kMaxBlockLength - pc::voc::kSoundFieldsSize;
    for (uint32_t size : {first_max, first_max + 1}) {
        Bytes data(size);
        for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
        const Bytes voc = demo::voc_file(data, 166, pc::voc::kPackPcm8);
        const auto blocks = voc_blocks(voc);
        ASSERT_EQ(blocks.size(), size == first_max ? 2u : 3u) << size;
        EXPECT_EQ(blocks[0].type, 1);
        EXPECT_EQ(blocks[0].length, first_max + 2);
        EXPECT_EQ(voc[blocks[0].body], 166);
        EXPECT_EQ(voc[blocks[0].body + 1], pc::voc::kPackPcm8);
        Bytes joined(voc.begin() + static_cast<std::ptrdiff_t>(blocks[0].body + 2),
                     voc.begin() + static_cast<std::ptrdiff_t>(blocks[0].body + blocks[0].length));
        if (blocks.size() == 3) {
            EXPECT_EQ(blocks[1].type, 2);
            EXPECT_EQ(blocks[1].length, 1u);
            joined.push_back(voc[blocks[1].body]);
        }
        EXPECT_TRUE(joined == data) << size;
    }
    // No data: a header and a terminator.
    EXPECT_EQ(voc_blocks(demo::voc_file({}, 166, 0)).size(), 1u);
}

struct DemoVoice {
    uint8_t time_constant = 0;
    uint8_t pack = 0;
    Bytes data;
};

DemoVoice read_voice(const char* name) {
    const Bytes voc = read_file(kDemoDir / name);
    const auto blocks = voc_blocks(voc);
    DemoVoice v;
    EXPECT_EQ(blocks.size(), 2u) << name;  // one sound block and the terminator
    if (blocks.size() != 2 || blocks[0].type != 1) {
        ADD_FAILURE() << name << ": no sound block first";
        return v;
    }
    v.time_constant = voc[blocks[0].body];
    v.pack = voc[blocks[0].body + 1];
    v.data.assign(voc.begin() + static_cast<std::ptrdiff_t>(blocks[0].body + 2),
                  voc.begin() + static_cast<std::ptrdiff_t>(blocks[0].body + blocks[0].length));
    return v;
}

TEST(DemoVoice, BothFilesHoldTheSameGreetingAtElevenKilohertz) {
    const DemoVoice pcm = read_voice("kolbrand.voc");
    const DemoVoice adpcm = read_voice("kolbrand-adpcm.voc");
    EXPECT_EQ(pcm.time_constant, 166);  // 1,000,000 / 90 Hz
    EXPECT_EQ(adpcm.time_constant, 166);
    EXPECT_EQ(pcm.pack, pc::voc::kPackPcm8);
    EXPECT_EQ(adpcm.pack, pc::voc::kPackAdpcm4);

    const double seconds = pcm.data.size() / demo::voc_rate(pcm.time_constant);
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 10.0);
    // Speech, not silence, and not clipped.
    const auto [low, high] = std::minmax_element(pcm.data.begin(), pcm.data.end());
    EXPECT_LT(*low, 0x40);
    EXPECT_GT(*high, 0xC0);
    EXPECT_GT(*low, 0);
    EXPECT_LT(*high, 255);

    ASSERT_EQ(adpcm.data.size(), 1 + pcm.data.size() / 2);
    const Error e = compare(pcm.data, dsp_decode_4bit(adpcm.data));
    EXPECT_LE(e.rms, 2.0);
}

// ---------------------------------------------------------------- the animation

struct Frame {
    Bytes pixels;
    ColourMap colours{};
    bool operator==(const Frame&) const = default;
};

TEST(DemoAnimation, PlaysThroughTheReaderAndLoopsWithoutASeam) {
    const std::filesystem::path file = kDemoDir / "kolbrand.fli";
    const auto file_size = std::filesystem::file_size(file);
    EXPECT_LE(file_size, 2'000'000u);

    static constexpr pc::StaticBlock kPath{"test.path", 512};
    static constexpr pc::StaticBlock kHeader{"test.header", ANIM_HEADER_SIZE};
    pc::Machine machine;
    pc::MachineScope scope(machine);
    const pc::FarPtr path = machine.static_block(kPath);
    runtime::strcpy(path, file.string().c_str());
    const pc::FarPtr header = machine.static_block(kHeader);
    const int16_t handle = anim_open(path, header);
    ASSERT_GT(handle, 0) << anim_error_text(handle);

    const AnimHeader h = anim_header_load(header);
    EXPECT_EQ(h.size, file_size);
    EXPECT_EQ(h.flags, ANIM_FLAGS_FINISHED);
    EXPECT_GE(h.frames, 60);
    EXPECT_LE(h.frames, 120);
    EXPECT_GE(h.speed, 4);
    EXPECT_LE(h.speed, 6);

    const pc::FarPtr screen = screen_alloc_320x200();
    ASSERT_FALSE(screen.is_null());
    auto grab = [&] {
        Frame f;
        const auto px = machine.memory().bytes(screen_pixels(screen), SCREEN_PIXELS);
        f.pixels.assign(px.begin(), px.end());
        f.colours = colour_map_load(screen_colour_map(screen));
        return f;
    };
    std::vector<Frame> frames;
    for (int i = 0; i <= h.frames; ++i) {  // frames 1 to frames, then the ring frame
        const int16_t result = anim_read_frame(static_cast<uint16_t>(handle), screen, 0);
        ASSERT_EQ(result, ANIM_OK) << "frame " << i + 1 << ": " << anim_error_text(result);
        frames.push_back(grab());
    }
    EXPECT_EQ(file_tell(static_cast<uint16_t>(handle)), static_cast<int32_t>(file_size));
    file_close(static_cast<uint16_t>(handle));
    screen_free(screen);

    // The seam: after the ring frame the picture is frame 1 again, colours and all.
    EXPECT_TRUE(frames.back() == frames.front());
    // And it moves: every frame differs from the one before it.
    for (std::size_t i = 1; i + 1 < frames.size(); ++i)
        EXPECT_FALSE(frames[i] == frames[i - 1]) << "frame " << i + 1 << " repeats";
    // A picture, not a blank: many colours in use.
    std::set<uint8_t> used(frames.front().pixels.begin(), frames.front().pixels.end());
    EXPECT_GE(used.size(), 100u);
}

}  // namespace
