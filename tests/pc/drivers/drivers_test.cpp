// The kit's operations on the resident drivers, end to end: music from a CMF image
// in DOS memory, a voice streamed from a VOC file, both heard on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "pc/dos/dos.h"
#include "sound/sound.h"
#include "tests/support/sound_card.h"
#include "tests/support/voc_builder.h"

namespace {

using sound_test::CardMachine;

uint16_t word(pc::FarPtr p) { return pc::machine().memory().read16(p); }

// Copies bytes into a DOS block of their own; returns its address.
pc::FarPtr load(const std::vector<uint8_t>& bytes) {
    pc::Machine& m = pc::machine();
    const auto block = m.dos().allocate(static_cast<uint16_t>((bytes.size() + 15) / 16));
    EXPECT_TRUE(block.ok());
    const pc::FarPtr at{0, block.value};
    auto span = m.memory().bytes(at, static_cast<uint32_t>(bytes.size()));
    std::memcpy(span.data(), bytes.data(), bytes.size());
    return at;
}

pc::FarPtr at_offset(pc::FarPtr base, uint16_t offset) {
    return pc::FarPtr{static_cast<uint16_t>(base.offset + offset), base.segment};
}

// Runs until the word at status is zero (or limit passes); returns when it was.
pc::Cycles run_until_zero(pc::Machine& m, pc::FarPtr status, pc::Cycles limit,
                          std::vector<std::pair<pc::Cycles, uint16_t>>* seen = nullptr) {
    uint16_t last = word(status);
    while (m.now() < limit) {
        m.wait(pc::cycles_from_ms(1));
        const uint16_t now = word(status);
        if (seen != nullptr && now != last) seen->push_back({m.now(), now});
        last = now;
        if (now == 0) return m.now();
    }
    return pc::kNever;
}

TEST(Drivers, TheMusicPlaysItsNotesOnTheTicksAndEnds) {
    CardMachine m;
    auto& capture = m.card().start_capture();
    ASSERT_EQ(probe_card() & PROBE_DSP, PROBE_DSP);
    fm_attach();
    const std::vector<uint8_t> file = sound_test::short_tune();
    const pc::FarPtr image = load(file);
    fm_reset();
    fm_set_clock(static_cast<uint16_t>(1'193'180 / 96));
    fm_set_instruments(at_offset(image, 0x28), 1);
    const pc::Cycles started = m.machine.now();
    fm_play(at_offset(image, 0x38));
    EXPECT_EQ(word(music_status()), 0xFF);
    EXPECT_EQ(fm_take_status(), 0xFF);

    std::vector<std::pair<pc::Cycles, uint16_t>> seen;
    const pc::Cycles ended = run_until_zero(m.machine, music_status(), started + pc::kPitHz * 3, &seen);
    ASSERT_NE(ended, pc::kNever);
    // The marker comes half a second in, the end another half second later.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, 5);
    EXPECT_NEAR(pc::ms_from_cycles(seen[0].first - started), 500 + 10.4, 3);
    EXPECT_NEAR(pc::ms_from_cycles(ended - started), 1000 + 10.4, 3);
    fm_detach();

    // A key-on of channel 0 at a tick of the music clock, and the key-off 48 ticks on.
    const pc::Cycles tick = 1'193'180 / 96;
    std::vector<pc::Cycles> keys;
    for (const auto& w : capture.writes()) {
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20) && w.time >= started) keys.push_back(w.time);
    }
    ASSERT_GE(keys.size(), 1u);
    // The driver starts its clock inside the far call, which costs its time first.
    EXPECT_EQ((keys.front() - started - pc::kFarCallCost) % tick, 0u);

    const auto out = m.drain();
    const std::size_t from = (started + tick) / 24;
    EXPECT_GT(sound_test::rms(out, from + 100, from + 20000), 500) << "the note is heard";
}

// Writes voc, brings the voice driver up and plays the file from a DOS handle with
// the speaker on: the handle, or nothing when a step failed.
std::optional<uint16_t> play_voc(CardMachine& m, const std::string& name, const std::vector<uint8_t>& voc) {
    const auto path = sound_test::write_temp(name, voc);
    probe_card();
    probe_irq();
    if (voice_open_driver(16) != 0) return std::nullopt;
    const auto handle = m.machine.dos().open(path.string(), 0);
    if (!handle.ok()) return std::nullopt;
    voice_speaker(1);
    if (voice_play_handle(handle.value) != 0) return std::nullopt;
    return handle.value;
}

TEST(Drivers, TheVoiceStreamsFromItsFileAndReportsMarkersAndItsEnd) {
    CardMachine m(pc::SoundCardConfig{.present = true, .base_port = 0x220, .irq = 5, .model = pc::CardModel::None});
    const auto voc = sound_test::voc_file(
        {sound_test::pcm8_sine(4000, 1000, 8000), sound_test::pcm8_sine(4000, 1000, 8000)}, 8000, true);
    const auto path = sound_test::write_temp("two_halves.voc", voc);

    ASSERT_EQ(probe_card() & PROBE_DSP, PROBE_DSP);
    ASSERT_EQ(probe_irq(), 5);
    ASSERT_EQ(voice_open_driver(16), 0);
    const auto handle = m.machine.dos().open(path.string(), 0);
    ASSERT_TRUE(handle.ok());
    voice_speaker(1);
    const pc::Cycles started = m.machine.now();
    ASSERT_EQ(voice_play_handle(handle.value), 0);
    EXPECT_NE(word(voice_status()), 0);

    std::vector<std::pair<pc::Cycles, uint16_t>> seen;
    const pc::Cycles ended = run_until_zero(m.machine, voice_status(), started + pc::kPitHz * 3, &seen);
    ASSERT_NE(ended, pc::kNever);
    EXPECT_EQ(voice_driver_error(), 0);
    m.machine.dos().close(handle.value);
    voice_close_driver();

    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, 1);
    // 4,000 samples at 1,000,000 / (256 - 131) Hz = 8,000 Hz: half a second each.
    EXPECT_NEAR(pc::ms_from_cycles(seen[0].first - started), 500, 3);
    const auto out = m.drain();
    const auto [first, last] = sound_test::extent(out, 1000);
    EXPECT_NEAR(static_cast<double>(last - first), pc::kPitHz / 24.0, 100);
    EXPECT_NEAR(sound_test::frequency(out, first + 100, last - 100, pc::kPitHz / 24.0), 1000, 1);
}

TEST(Drivers, ThePausedVoiceIsSilentUntilItResumes) {
    CardMachine m;
    const auto voc = sound_test::voc_file({sound_test::pcm8_sine(8000, 1000, 8000)}, 8000);
    const auto handle = play_voc(m, "one_second.voc", voc);
    ASSERT_TRUE(handle);
    voice_pause();
    m.machine.service();
    m.drain();
    m.machine.wait(pc::kPitHz / 2);
    m.machine.service();
    const auto paused = m.drain();
    EXPECT_LT(sound_test::rms(paused, 0, paused.size()), 5);
    voice_resume();
    const pc::Cycles resumed = m.machine.now();
    const pc::Cycles ended = run_until_zero(m.machine, voice_status(), resumed + pc::kPitHz * 3);
    ASSERT_NE(ended, pc::kNever);
    EXPECT_NEAR(pc::ms_from_cycles(ended - resumed), 1000, 5);
    m.machine.dos().close(*handle);
    voice_close_driver();
}

// A VOC built block by block, with every sample it plays and its rate: the voice
// should sound as the line through those samples, each at its time.
struct RateCase {
    explicit RateCase(std::string n) : name(std::move(n)) {}
    std::string name;
    test_support::VocFile voc;
    std::vector<std::pair<double, uint8_t>> points;  // seconds from the start, 8-bit level

    // n samples at rate from level first, step apart (0: a steady level).
    RateCase& samples(double rate, uint8_t first, int step, std::size_t n) {
        const double t = points.empty() ? 0.0 : end_time;
        for (std::size_t j = 0; j < n; ++j) {
            points.push_back({t + static_cast<double>(j) / rate, static_cast<uint8_t>(first + step * static_cast<int>(j))});
        }
        end_time = t + static_cast<double>(n) / rate;
        return *this;
    }
    std::vector<uint8_t> levels(uint8_t first, int step, std::size_t n) const {
        std::vector<uint8_t> v(n);
        for (std::size_t j = 0; j < n; ++j) v[j] = static_cast<uint8_t>(first + step * static_cast<int>(j));
        return v;
    }
    RateCase& sound(uint8_t tc, uint8_t first, int step, std::size_t n) {
        voc.sound(tc, 0, levels(first, step, n));
        return samples(1e6 / (256 - tc), first, step, n);
    }
    RateCase& sound9(uint32_t rate, uint8_t first, int step, std::size_t n) {
        voc.sound9(rate, 8, 1, 0, levels(first, step, n));
        // The DSP plays it at the nearest rate its time constant makes.
        return samples(1e6 / std::round(1e6 / rate), first, step, n);
    }
    // Type 8 then type 1: the rate is the high byte of the 16-bit time constant.
    RateCase& extended(uint8_t tc, uint8_t first, int step, std::size_t n) {
        voc.extended(static_cast<uint16_t>(tc << 8), 0, 0);
        voc.sound(0, 0, levels(first, step, n));
        return samples(1e6 / (256 - tc), first, step, n);
    }
    // The DAC holds the last level.
    RateCase& silence(uint8_t tc, std::size_t n) {
        voc.silence(static_cast<uint16_t>(n - 1), tc);
        return samples(1e6 / (256 - tc), points.back().second, 0, n);
    }
    double end_time = 0;
};

TEST(Drivers, TheVoiceRunsOnWithoutAGapOrAStepWhereItsRateChanges) {
    // tc 131: 8,000 Hz; 6: 4,000 Hz; 165: 10,989 Hz; 210: 21,739 Hz. A ramp of 8,000
    // levels a second runs on through the blocks; silence holds its level.
    std::vector<RateCase> cases;
    cases.push_back(RateCase("8 kHz then 4 kHz").sound(131, 140, 1, 48).sound(6, 188, 2, 24));
    cases.push_back(RateCase("type 9 at 16 kHz then 8 kHz").sound9(16000, 140, 1, 48).sound(131, 188, 2, 24));
    cases.push_back(RateCase("type 8 at 4 kHz then 8 kHz").extended(6, 140, 2, 24).sound(131, 188, 1, 48));
    cases.push_back(RateCase("silence at another rate between")
                        .sound(131, 150, 1, 40)
                        .silence(210, 90)
                        .sound(165, 190, 0, 60)
                        .silence(6, 10)
                        .sound(131, 190, 1, 40));
    for (RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.voc.end();
        CardMachine m(sound_test::bare_card());
        const auto handle = play_voc(m, "rates.voc", c.voc.bytes);
        ASSERT_TRUE(handle);
        ASSERT_NE(run_until_zero(m.machine, voice_status(), m.machine.now() + pc::kPitHz), pc::kNever);
        m.machine.dos().close(*handle);
        voice_close_driver();
        const auto out = m.drain();

        constexpr double kOut = pc::kPitHz / 24.0;
        const std::size_t first = sound_test::extent(out, 0).first;
        ASSERT_LT(first, out.size());
        // The line through the samples, in output samples from the first and 16-bit units.
        auto expected = [&](double k) {
            const double t = k / kOut;
            const auto& p = c.points;
            auto next = std::upper_bound(p.begin(), p.end(), t, [](double x, const auto& q) { return x < q.first; });
            if (next == p.begin()) return (p.front().second - 128) * 256.0;
            if (next == p.end()) return (p.back().second - 128) * 256.0;
            const auto prev = next - 1;
            const double f = (t - prev->first) / (next->first - prev->first);
            return ((prev->second - 128) + f * (next->second - prev->second)) * 256.0;
        };
        double steepest = 0;  // per output sample
        for (std::size_t j = 1; j < c.points.size(); ++j) {
            const auto& [t0, v0] = c.points[j - 1];
            const auto& [t1, v1] = c.points[j];
            steepest = std::max(steepest, std::abs(v1 - v0) * 256.0 / ((t1 - t0) * kOut));
        }
        // Where the voice starts within its first output sample is not seen: allow
        // one and a half samples of the ramp. A lost or repeated sample is off by a
        // whole step of 256; a gap by thousands.
        const double tolerance = 1.5 * steepest + 4;
        const std::size_t last = first + static_cast<std::size_t>(c.points.back().first * kOut) - 1;
        ASSERT_LT(last + 20, out.size());
        double worst = 0;
        int steepest_out = 0;
        std::size_t worst_at = 0;
        for (std::size_t k = first + 1; k < last; ++k) {
            const double error = std::abs(out[k] - expected(static_cast<double>(k - first)));
            if (error > worst) worst = error, worst_at = k - first;
            steepest_out = std::max(steepest_out, std::abs(out[k] - out[k - 1]));
        }
        EXPECT_LE(worst, tolerance) << "at output sample " << worst_at << ": " << out[first + worst_at];
        EXPECT_LE(steepest_out, tolerance);
        // It ends where its last sample plays.
        EXPECT_NEAR(static_cast<double>(sound_test::extent(out, 0).second), static_cast<double>(last + 1), 1.0);
    }
}

}  // namespace
