// The chip on the card: timers and status on machine time, the synthesis and its
// own count of timer 1, the waveform-select gate, and the pitch it plays.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sound_card.h"
#include "pc/card/opl2.h"

namespace {

using pc::Opl2;

constexpr pc::Cycles kStep1 = Opl2::kTimer1Step;  // 96 cycles
constexpr pc::Cycles kStep2 = Opl2::kTimer2Step;  // 384 cycles

TEST(OplTimers, Timer1OverflowsAfterItsStepsOnTheChipsOwnTicks) {
    Opl2 chip;
    chip.write(0x02, 0xFF, 0);
    chip.write(0x04, 0x01, 0);  // start timer 1, nothing masked
    EXPECT_EQ(chip.status(kStep1 - 1), 0x06);
    EXPECT_EQ(chip.status(kStep1), 0xC6);
    // The flag stays until the IRQ reset.
    EXPECT_EQ(chip.status(10 * kStep1), 0xC6);
    chip.write(0x04, 0x80, 10 * kStep1);
    EXPECT_EQ(chip.status(10 * kStep1), 0x06);
    // Still running: the next overflow sets it again.
    EXPECT_EQ(chip.status(11 * kStep1), 0xC6);
}

TEST(OplTimers, StartingBetweenTicksWaitsForTheNextOne) {
    Opl2 chip;
    chip.write(0x02, 0xFE, 50);
    chip.write(0x04, 0x01, 50);
    // Ticks at 96 and 192: from FE the second one overflows.
    EXPECT_EQ(chip.status(191), 0x06);
    EXPECT_EQ(chip.status(192), 0xC6);
}

TEST(OplTimers, Timer2CountsInItsLongerSteps) {
    Opl2 chip;
    chip.write(0x03, 0xFC, 0);
    chip.write(0x04, 0x02, 0);
    EXPECT_EQ(chip.status(4 * kStep2 - 1), 0x06);
    EXPECT_EQ(chip.status(4 * kStep2), 0xA6);
}

TEST(OplTimers, AMaskedTimerSetsNoFlagAndAStoppedOneNone) {
    Opl2 chip;
    chip.write(0x02, 0xFF, 0);
    chip.write(0x03, 0xFF, 0);
    chip.write(0x04, 0x43, 0);  // both started, timer 1 masked
    EXPECT_EQ(chip.status(kStep2), 0xA6);
    chip.write(0x04, 0x80, kStep2);
    chip.write(0x04, 0x00, kStep2);  // both stopped
    EXPECT_EQ(chip.status(100 * kStep2), 0x06);
}

TEST(OplTimers, ANewPresetTakesEffectAtTheNextReload) {
    Opl2 chip;
    chip.write(0x02, 0xF0, 0);  // 16 steps
    chip.write(0x04, 0x01, 0);
    chip.write(0x02, 0xFF, 5 * kStep1);
    EXPECT_EQ(chip.status(16 * kStep1 - 1), 0x06);
    EXPECT_EQ(chip.status(16 * kStep1), 0xC6);
    chip.write(0x04, 0x80, 16 * kStep1);
    // Reloaded with FF: one step a period now.
    EXPECT_EQ(chip.status(17 * kStep1), 0xC6);
}

// Channel 0, carrier and modulator set up to sound at once.
void play_a440(Opl2& chip) {
    const std::pair<uint8_t, uint8_t> writes[] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00},
                                                  {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00},
                                                  {0xC0, 0x01}, {0xA0, 0x44}, {0xB0, 0x32}};
    for (auto [r, v] : writes) chip.write(r, v, 0);
}

TEST(OplSound, PlaysThePitchOfItsFrequencyNumber) {
    Opl2 chip;
    play_a440(chip);
    std::vector<int16_t> out(pc::kOplHz);
    chip.generate(out);
    EXPECT_NEAR(sound_test::frequency(out, 1000, out.size(), pc::kOplHz), 440.0, 0.5);
    EXPECT_GT(sound_test::rms(out, 1000, out.size()), 1000);
    EXPECT_EQ(chip.samples_generated(), out.size());
}

TEST(OplSound, WaveformWritesCountOnlyWithWaveformSelectEnabled) {
    auto render = [](bool wse_before, bool write_waveform) {
        Opl2 chip;
        if (wse_before) chip.write(0x01, 0x20, 0);
        if (write_waveform) chip.write(0xE3, 0x01, 0);  // carrier: half sine
        play_a440(chip);
        std::vector<int16_t> out(4000);
        chip.generate(out);
        return out;
    };
    const auto sine = render(false, false);
    EXPECT_EQ(render(false, true), sine) << "the write was ignored while WSE was clear";
    EXPECT_NE(render(true, true), sine);
    // Half sine: nothing below zero on the carrier.
    const auto half = render(true, true);
    EXPECT_GE(*std::min_element(half.begin() + 200, half.end()), -64);
    EXPECT_LT(*std::min_element(sine.begin() + 200, sine.end()), -3000);
}

TEST(OplParts, TheTwoHalvesTakeEveryWriteAndPlayAsTheWholeChip) {
    // The card's two halves on their own threads' terms: the timers on machine
    // time, the synthesis on its samples, each given every write.
    const std::pair<uint8_t, uint8_t> writes[] = {{0x02, 0xFF}, {0x04, 0x01}, {0xE3, 0x01}, {0x01, 0x20},
                                                  {0xE0, 0x02}, {0x20, 0x01}, {0x23, 0x01}, {0x43, 0x00},
                                                  {0x60, 0xF0}, {0x63, 0xF0}, {0xA0, 0x44}, {0xB0, 0x32}};
    Opl2 whole;
    pc::OplTimers split_timers;
    pc::OplSynth split_synth;
    for (auto [r, v] : writes) {
        whole.write(r, v, 0);
        split_timers.write(r, v, 0);
        split_synth.write(r, v);
    }
    std::vector<int16_t> a(4000), b(4000);
    whole.generate(a);
    split_synth.generate(b);
    EXPECT_EQ(a, b);
    EXPECT_GT(sound_test::rms(b, 100, b.size()), 1000);
    EXPECT_EQ(split_timers.status(kStep1), 0xC6);
    EXPECT_EQ(split_timers.status(kStep1), whole.status(kStep1));
}

TEST(OplParts, CsmKeysTheNotesAtTheOverflowTheStatusShows) {
    // CSM: timer 1's overflow keys every operator. The synthesis counts the timer
    // on its own samples; the note must start where the machine's timers see the
    // overflow, two samples later through the chip's pipeline.
    for (const pc::Cycles start : {pc::Cycles{0}, pc::Cycles{7 * 24}, pc::Cycles{1001}}) {
        Opl2 chip;
        const std::pair<uint8_t, uint8_t> voice[] = {{0x01, 0x20}, {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F},
                                                     {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0}, {0x83, 0x0F},
                                                     {0xC0, 0x01}, {0xA0, 0x44}, {0xB0, 0x12}, {0x08, 0x80},
                                                     {0x02, 0xF0}};
        for (auto [r, v] : voice) chip.write(r, v, 0);
        std::vector<int16_t> out(start / pc::kCyclesPerOplSample);
        chip.generate(out);
        chip.write(0x04, 0x01, start);
        pc::Cycles overflow = start;
        while ((chip.status(overflow) & 0x40) == 0) overflow += pc::kCyclesPerOplSample;
        const uint64_t overflow_sample = overflow / pc::kCyclesPerOplSample;
        out.resize(overflow_sample + 200);
        chip.generate(std::span(out).subspan(start / pc::kCyclesPerOplSample));
        const auto first = std::find_if(out.begin(), out.end(), [](int16_t v) { return v > 0; }) - out.begin();
        EXPECT_EQ(static_cast<uint64_t>(first), overflow_sample + 2) << "timer started at " << start;
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);
    }
}

}  // namespace
