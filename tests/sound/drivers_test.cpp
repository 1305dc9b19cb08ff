// The kit's operations on the resident drivers, end to end: music from a CMF image
// in DOS memory, a voice streamed from a VOC file, both heard on the card.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "pc/dos.h"
#include "sound/sound.h"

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

TEST(Drivers, TheVoiceStreamsFromItsFileAndReportsMarkersAndItsEnd) {
    CardMachine m(pc::SoundCardConfig{.present = true, .base_port = 0x220, .irq = 5});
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
    const auto path = sound_test::write_temp("one_second.voc", voc);
    probe_card();
    probe_irq();
    ASSERT_EQ(voice_open_driver(16), 0);
    const auto handle = m.machine.dos().open(path.string(), 0);
    ASSERT_TRUE(handle.ok());
    voice_speaker(1);
    ASSERT_EQ(voice_play_handle(handle.value), 0);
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
    m.machine.dos().close(handle.value);
    voice_close_driver();
}

}  // namespace
