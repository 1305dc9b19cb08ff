// The card's output with no analogue stage (--card none): the voice resampled onto
// the OPL2's rate at its machine times, the speaker, rate changes, gaps, cancels and
// pauses, clipping; for every card model, the output taken on the machine's thread
// and its machine times alone making it; a chip without its synthesis.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "pc/card/card_model.h"
#include "pc/core/audio_ring.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;
using sound_test::extent;
using sound_test::frequency;
using sound_test::rms;
using sound_test::sine16;

constexpr double kOutRate = static_cast<double>(pc::kPitHz) / 24;  // 49,715.9
constexpr pc::SampleRate k8kHz{8000, 1};

void speaker(CardMachine& m, bool on) {
    m.machine.port_out8(sound_test::ports::kDspWrite, on ? 0xD1 : 0xD3);
}

// A note held on the chip from now on.
void hold_note(CardMachine& m) {
    for (auto [r, v] : {std::pair<uint8_t, uint8_t>{0x20, 0x01}, {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0},
                        {0xA0, 0x44}, {0xB0, 0x32}}) {
        m.opl_write(r, v);
    }
}

// Runs the machine to t and returns all it rendered.
std::vector<int16_t> run_to(CardMachine& m, pc::Cycles t) {
    if (t > m.machine.now()) m.machine.wait(t - m.machine.now());
    m.machine.service();
    return m.drain();
}

TEST(Voice, An8kHzBlockPlaysAtItsTimeForItsLengthAndPitch) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    const pc::Cycles start = 24 * 5000 + 11;
    m.card().voice_submit(start, k8kHz, sine16(8000, 1000, 8000, 16000));
    const pc::Cycles end = start + pc::kPitHz;  // one second at 8 kHz
    EXPECT_EQ(m.card().voice_queued_until(), end);
    const auto out = run_to(m, end + pc::kPitHz / 10);

    const auto [first, last] = extent(out, 200);
    const std::size_t s0 = (start + 23) / 24;
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(s0), 3.0);
    EXPECT_NEAR(static_cast<double>(last - s0), kOutRate, 8.0);
    EXPECT_NEAR(frequency(out, s0 + 100, last - 100, kOutRate), 1000.0, 0.5);
    // Interpolation between the samples takes 5 % off a tone at an eighth of the rate.
    EXPECT_NEAR(rms(out, s0 + 100, last - 100), 0.95 * 16000 / std::sqrt(2.0), 200);
    // Resampled, not held: no step of the 8 kHz staircase survives.
    int biggest_step = 0;
    for (std::size_t i = s0 + 100; i < last - 100; ++i) biggest_step = std::max(biggest_step, std::abs(out[i] - out[i - 1]));
    EXPECT_LT(biggest_step, 2 * 16000 * 2 * M_PI * 1000 / kOutRate);
}

TEST(Voice, SpeakerOffIsSilenceWhileTheVoiceRunsOn) {
    const pc::Cycles start = 24 * 100;
    const auto samples = sine16(8000, 500, 8000, 12000);
    CardMachine on(sound_test::bare_card());
    speaker(on, true);
    on.card().voice_submit(start, k8kHz, samples);
    const auto reference = run_to(on, start + pc::kPitHz);

    CardMachine off(sound_test::bare_card());
    off.card().voice_submit(start, k8kHz, samples);
    const auto silent = run_to(off, start + pc::kPitHz / 2);
    EXPECT_EQ(extent(silent, 0).first, silent.size()) << "nothing at all while the speaker is off";
    speaker(off, true);
    auto later = silent;
    const auto rest = run_to(off, start + pc::kPitHz);
    later.insert(later.end(), rest.begin(), rest.end());
    ASSERT_EQ(later.size(), reference.size());
    // From the switch on, the voice is where it would have been.
    const std::size_t from = silent.size() + 2;
    EXPECT_TRUE(std::equal(later.begin() + from, later.end(), reference.begin() + from));
}

TEST(Voice, ARateChangeBetweenBlocksKeepsTimeAndPitch) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    const pc::Cycles start = 2400;
    m.card().voice_submit(start, k8kHz, sine16(4000, 1000, 8000, 10000));
    const pc::Cycles middle = m.card().voice_queued_until();
    m.card().voice_submit(middle, pc::SampleRate{11025, 1}, sine16(5513, 1000, 11025, 10000));
    const pc::Cycles end = m.card().voice_queued_until();
    EXPECT_NEAR(static_cast<double>(end - start), pc::kPitHz, 200.0);
    const auto out = run_to(m, end + 24 * 2000);
    const auto [first, last] = extent(out, 200);
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(end - start) / 24, 10.0);
    const std::size_t mid = middle / 24;
    EXPECT_NEAR(frequency(out, first + 100, mid - 100, kOutRate), 1000.0, 1.0);
    EXPECT_NEAR(frequency(out, mid + 100, last - 100, kOutRate), 1000.0, 1.0);
    // No dropout where the rate changes.
    EXPECT_GT(rms(out, mid - 50, mid + 50), 5000);
}

TEST(Voice, AGapBetweenBlocksIsSilent) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    m.card().voice_submit(0, k8kHz, sine16(800, 1000, 8000, 10000));  // 0.1 s
    const pc::Cycles gap_start = m.card().voice_queued_until();
    const pc::Cycles second = gap_start + pc::kPitHz / 10;
    m.card().voice_submit(second, k8kHz, sine16(800, 1000, 8000, 10000));
    const auto out = run_to(m, second + pc::kPitHz / 5);
    EXPECT_LT(rms(out, gap_start / 24 + 40, second / 24 - 40), 50);
    EXPECT_GT(rms(out, second / 24 + 40, second / 24 + 2000), 5000);
    const auto [first, last] = extent(out, 200);
    EXPECT_NEAR(static_cast<double>(last), second / 24.0 + 0.1 * kOutRate, 8.0);
    (void)first;
}

TEST(Voice, CancelDropsTheRestAndCountsWhatPlayed) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    const pc::Cycles start = 24 * 100;
    m.card().voice_submit(start, k8kHz, sine16(8000, 1000, 8000, 10000));
    const pc::Cycles cut = start + pc::kPitHz / 4;
    run_to(m, cut);
    const uint64_t played = m.card().voice_cancel_from(m.machine.now());
    EXPECT_NEAR(static_cast<double>(played), 2000.0, 1.0);
    EXPECT_EQ(m.card().voice_queued_until(), m.machine.now());
    const auto after = run_to(m, cut + pc::kPitHz / 4);
    EXPECT_LT(rms(after, 30, after.size()), 30);
    // A second cancel counts from the first.
    m.card().voice_submit(m.machine.now(), k8kHz, sine16(800, 1000, 8000, 10000));
    run_to(m, m.machine.now() + pc::kPitHz);
    EXPECT_EQ(m.card().voice_cancel_from(m.machine.now()), 800u);
}

// A rate far below what the resampler takes (49,716 / 100 is past its 256) is held
// sample by sample into its range: the voice keeps its time and its length.
TEST(Voice, ARateBelowTheResamplersRangeKeepsItsTimeAndLength) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    const pc::Cycles start = 24 * 1000;
    m.card().voice_submit(start, pc::SampleRate{100, 1}, std::vector<int16_t>(50, 12000));
    const pc::Cycles end = start + pc::kPitHz / 2;
    EXPECT_EQ(m.card().voice_queued_until(), end);
    const auto out = run_to(m, end + pc::kPitHz / 10);
    const auto [first, last] = extent(out, 6000);
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(start / 24), 300.0);
    EXPECT_NEAR(static_cast<double>(last - first), kOutRate / 2, 600.0);
}

TEST(Voice, ABlockNeverStartsBeforeWhatIsQueued) {
    CardMachine m(sound_test::bare_card());
    m.card().voice_submit(1000, k8kHz, std::vector<int16_t>(80, 1000));
    const pc::Cycles end = m.card().voice_queued_until();
    m.card().voice_submit(0, k8kHz, std::vector<int16_t>(80, 1000));
    EXPECT_EQ(m.card().voice_queued_until(), end + (end - 1000));
}

TEST(Voice, DspPauseHoldsTheVoiceAndContinueCarriesOn) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    m.card().voice_submit(0, k8kHz, sine16(4000, 1000, 8000, 10000));  // 0.5 s
    run_to(m, pc::kPitHz / 10);
    m.machine.port_out8(sound_test::ports::kDspWrite, 0xD0);
    const pc::Cycles paused = m.machine.now();
    const auto before = run_to(m, paused + pc::kPitHz / 5);
    m.machine.port_out8(sound_test::ports::kDspWrite, 0xD4);
    const pc::Cycles resumed = m.machine.now();
    const auto after = run_to(m, resumed + pc::kPitHz);
    EXPECT_LT(rms(before, 40, before.size()), 1) << "silent while paused";
    const auto [first, last] = extent(after, 200);
    EXPECT_LT(first, 5u);
    // The 0.4 s that were left play after the continue.
    EXPECT_NEAR(static_cast<double>(last), 0.4 * kOutRate - (resumed - paused) % 24 / 24.0, 30.0);
}

// A steady level in two blocks at two rates, paused or cut where one gives way to
// the other: the level holds up to the pause or the cut and after the continue,
// for as long as the blocks last, and nothing sounds after a cut.
TEST(Voice, APauseOrACutWhereTheRateChangesKeepsTheJoin) {
    constexpr int16_t kLevel = 8000;
    enum class What { Nothing, Pause, Cut };
    for (const What what : {What::Nothing, What::Pause, What::Cut}) {
        SCOPED_TRACE(static_cast<int>(what));
        CardMachine m(sound_test::bare_card());
        speaker(m, true);
        const pc::Cycles start = 24 * 100;
        m.card().voice_submit(start, k8kHz, std::vector<int16_t>(800, kLevel));
        const pc::Cycles middle = m.card().voice_queued_until();
        m.card().voice_submit(middle, pc::SampleRate{11025, 1}, std::vector<int16_t>(1102, kLevel));
        const pc::Cycles end = m.card().voice_queued_until();
        // Just before the join, where the first stream has run out.
        const pc::Cycles at = middle - 24;
        auto out = run_to(m, at);
        pc::Cycles held = 0;
        if (what == What::Pause) {
            m.machine.port_out8(sound_test::ports::kDspWrite, 0xD0);
            const auto paused = run_to(m, at + pc::kPitHz / 20);
            held = m.machine.now() - at;
            EXPECT_EQ(extent(paused, 0).first, paused.size()) << "silent while paused";
            out.insert(out.end(), paused.begin(), paused.end());
            m.machine.port_out8(sound_test::ports::kDspWrite, 0xD4);
        } else if (what == What::Cut) {
            m.card().voice_cancel_from(at);
        }
        const auto rest = run_to(m, end + held + 24 * 100);
        out.insert(out.end(), rest.begin(), rest.end());
        const auto at_level = std::count_if(out.begin(), out.end(), [](int16_t v) { return std::abs(v - kLevel) <= 2; });
        const auto sounding = std::count_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
        const double length = static_cast<double>((what == What::Cut ? at : end) - start) / 24;
        // A voice ends at its last sample: the period of that one (4.5 samples at
        // 11,025 Hz) is not played out.
        const double last_period = what == What::Cut ? 0.0 : kOutRate / 11025;
        EXPECT_NEAR(static_cast<double>(at_level), length - last_period, 2.0);
        EXPECT_EQ(sounding, at_level) << "nothing but the level, and silence";
        if (what == What::Cut) {
            EXPECT_EQ(extent(out, 0).second, (at + 23) / 24);
        }
    }
}

TEST(Mixer, ClipsTheSumAndCountsIt) {
    CardMachine m(sound_test::bare_card());
    speaker(m, true);
    m.machine.port_out8(sound_test::ports::kDspWrite, 0x10);
    m.machine.port_out8(sound_test::ports::kDspWrite, 0xFF);  // the DAC near the top
    m.card().voice_submit(m.machine.now(), k8kHz, std::vector<int16_t>(800, 20000));
    const auto out = run_to(m, pc::kPitHz / 20);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_GT(m.card().mixer().clipped_samples(), 1000u);
}

TEST(Mixer, WithoutSynthesisTheChipIsSilentAndKeepsItsTimers) {
    // A held note under a voice, timer 1 running: without the chip's synthesis the
    // output is the voice alone, and the status port says what it says with it.
    const auto run = [](bool synthesis, bool note) {
        CardMachine m(pc::SoundCardConfig{.chip_synthesis = synthesis});
        speaker(m, true);
        if (note) hold_note(m);
        m.opl_write(0x02, 0xF0);
        m.opl_write(0x04, 0x01);
        m.card().voice_submit(m.machine.now(), k8kHz, sine16(800, 700, 8000, 9000));
        std::vector<int16_t> out = run_to(m, pc::kPitHz / 10);
        return std::pair{out, m.machine.port_in8(sound_test::ports::kAdlibAddress)};
    };
    const auto voice = run(true, false);
    const auto heard = run(true, true);
    const auto silent = run(false, true);
    ASSERT_NE(heard.first, voice.first);
    EXPECT_EQ(silent.first, voice.first);
    EXPECT_EQ(silent.second, 0xC6);  // timer 1 overflowed
    EXPECT_EQ(silent.second, heard.second);
}

TEST(Output, TakenInPiecesItIsEverySampleOnceInOrderLongerThanTheRing) {
    // A voice under a held note, ten seconds: twice what the ring holds. Taken every
    // 50 ms or every second, the same samples, as many as the card rendered.
    auto take = [](int every_steps) {
        CardMachine m(sound_test::bare_card());
        speaker(m, true);
        hold_note(m);
        m.card().voice_submit(m.machine.now(), k8kHz, sine16(8000 * 8, 700, 8000, 9000));
        std::vector<int16_t> all;
        const auto sink = [&](std::span<const int16_t> block) { all.insert(all.end(), block.begin(), block.end()); };
        uint64_t counted = 0;
        for (int step = 1; m.machine.now() < 10 * pc::kPitHz; ++step) {
            m.machine.wait(pc::kPitHz / 20);
            if (step % every_steps == 0) counted += m.card().take_output(sink);
        }
        m.machine.flush_devices();
        counted += m.card().take_output(sink);
        EXPECT_EQ(counted, all.size());
        EXPECT_EQ(all.size(), m.card().mixer().position());
        EXPECT_EQ(m.card().output()->dropped_samples(), 0u);
        return all;
    };
    const std::vector<int16_t> fine = take(1);
    const std::vector<int16_t> coarse = take(20);
    ASSERT_GT(fine.size(), pc::AudioRing(pc::Mixer::kRingSamples).capacity());
    EXPECT_EQ(fine, coarse);
    EXPECT_GT(rms(fine, 0, fine.size()), 1000.0);
}

TEST(Output, IsTheSameHoweverTheMachineIsAdvanced) {
    // A voice under a held note, which a driver stops and starts again at another rate
    // every few tens of milliseconds, pauses once, switches the speaker off and on and
    // writes the DAC directly once: the card's output is what was done and when, in
    // machine time, whatever steps the machine is advanced in, on every card model.
    constexpr pc::Cycles kLength = 4 * pc::kPitHz;
    const auto run = [](pc::CardModel model, bool chip_thread, const std::function<pc::Cycles()>& step) {
        CardMachine m(pc::SoundCardConfig{.chip_thread = chip_thread, .model = model});
        speaker(m, true);
        hold_note(m);
        std::mt19937 plan(7);
        constexpr uint32_t kRates[] = {8000, 11025, 22050, 1'000'000 / 91, 44100};
        for (pc::Cycles t = 0; t < kLength;) {
            const pc::SampleRate rate{kRates[plan() % std::size(kRates)], 1};
            const double hz = 200.0 + plan() % 800;
            m.machine.scheduler().at(t, [&m, rate, hz](pc::Cycles due) {
                m.card().voice_cancel_from(due);
                m.card().voice_submit(due, rate, sine16(rate.numerator / 5, hz, rate.numerator, 9000));
            });
            t += pc::cycles_from_ms(5 + plan() % 25);
        }
        const auto dsp_at = [&m](pc::Cycles t, std::vector<uint8_t> bytes) {
            m.machine.scheduler().at(t, [&m, bytes](pc::Cycles) {
                for (const uint8_t b : bytes) m.machine.driver_out8(sound_test::ports::kDspWrite, b);
            });
        };
        dsp_at(kLength / 4, {0xD3});
        dsp_at(kLength / 4 + pc::kPitHz / 10 + 5, {0xD1});
        dsp_at(kLength / 2, {0xD0});
        dsp_at(kLength / 2 + pc::kPitHz / 7, {0xD4});
        dsp_at(kLength * 3 / 4 + 13, {0x10, 0xC0});
        std::vector<int16_t> all;
        const auto sink = [&](std::span<const int16_t> block) { all.insert(all.end(), block.begin(), block.end()); };
        while (m.machine.now() < kLength) {
            m.machine.wait(std::min(step(), kLength - m.machine.now()));
            m.card().take_output(sink);
        }
        m.machine.flush_devices();
        m.card().take_output(sink);
        return all;
    };
    for (const pc::CardModel model : pc::card_models()) {
        SCOPED_TRACE(pc::card_model_name(model));
        for (const bool chip_thread : {true, false}) {
            SCOPED_TRACE(chip_thread ? "the chip on its own thread" : "the chip in place");
            const auto by_seconds = run(model, chip_thread, [] { return pc::kPitHz; });
            ASSERT_EQ(by_seconds.size(), kLength / 24);
            EXPECT_GT(rms(by_seconds, 0, by_seconds.size()), 3000.0);
            std::mt19937 lengths(11);
            const std::pair<const char*, std::function<pc::Cycles()>> steps[] = {
                {"1 ms", [] { return pc::cycles_from_ms(1); }},
                {"50 ms", [] { return pc::cycles_from_ms(50); }},
                {"random lengths", [&] { return pc::Cycles{1} + lengths() % (pc::kPitHz / 5); }},
            };
            for (const auto& [name, step] : steps) {
                SCOPED_TRACE(name);
                const auto out = run(model, chip_thread, step);
                ASSERT_EQ(out.size(), by_seconds.size());
                const auto differ = std::mismatch(out.begin(), out.end(), by_seconds.begin());
                EXPECT_EQ(differ.first, out.end())
                    << "first at sample " << differ.first - out.begin() << " of " << out.size();
            }
        }
    }
}

}  // namespace
