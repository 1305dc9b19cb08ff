// The chip's pipeline as its register writes meet it, its sum, and its reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "opl2/ym3812.h"

namespace {

using Write = std::pair<uint8_t, uint8_t>;

// Register offsets of the two operators of channel c.
uint8_t modulator_offset(int c) { return static_cast<uint8_t>(c / 3 * 8 + c % 3); }
uint8_t carrier_offset(int c) { return static_cast<uint8_t>(modulator_offset(c) + 3); }

std::vector<int16_t> render(const std::vector<Write>& setup, const std::vector<Write>& at_n, int n, int length) {
    opl2::Ym3812 chip;
    for (auto [r, v] : setup) chip.write(r, v);
    std::vector<int16_t> out(static_cast<std::size_t>(length));
    chip.generate(std::span(out).first(static_cast<std::size_t>(n)));
    for (auto [r, v] : at_n) chip.write(r, v);
    chip.generate(std::span(out).subspan(static_cast<std::size_t>(n)));
    return out;
}

// The first sample a write stamped n changes, or -1.
int first_change(const std::vector<Write>& setup, const std::vector<Write>& at_n, int n) {
    const auto without = render(setup, {}, n, n + 64);
    const auto with = render(setup, at_n, n, n + 64);
    const auto at = std::mismatch(without.begin(), without.end(), with.begin()).first;
    return at == without.end() ? -1 : static_cast<int>(at - without.begin());
}

// The first sample of a note keyed at n that is more than the -1 that a silent
// operator plays in a negative half.
int first_sound(const std::vector<Write>& setup, const std::vector<Write>& at_n, int n) {
    const auto with = render(setup, at_n, n, n + 64);
    const auto at = std::find_if(with.begin() + n, with.end(), [](int16_t v) { return v > 1 || v < -1; });
    return at == with.end() ? -1 : static_cast<int>(at - with.begin());
}

// One operator sounding alone, keyed on at 0 and held, or not keyed. Its partner
// (additive) never attacks and plays a waveform with no negative half, so that
// not even the -1 of a silent operator comes from it.
std::vector<Write> tone(int c, bool carrier, bool keyed) {
    const uint8_t on = carrier ? carrier_offset(c) : modulator_offset(c);
    const uint8_t other = carrier ? modulator_offset(c) : carrier_offset(c);
    return {{0x01, 0x20},
            {static_cast<uint8_t>(0x20 + on), 0x21},
            {static_cast<uint8_t>(0x40 + on), 0x00},
            {static_cast<uint8_t>(0x60 + on), 0xF0},
            {static_cast<uint8_t>(0x80 + on), 0x0F},
            {static_cast<uint8_t>(0x20 + other), 0x21},
            {static_cast<uint8_t>(0x60 + other), 0x00},
            {static_cast<uint8_t>(0xE0 + other), 0x01},
            {static_cast<uint8_t>(0xC0 + c), 0x01},
            {static_cast<uint8_t>(0xA0 + c), 0x44},
            {static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(keyed ? 0x32 : 0x12)}};
}

TEST(Ym3812, AWriteReachesTheOutputAfterTheChipsOwnLatency) {
    // Write at sample n, first sample it changes: n + 1 at the soonest (the output
    // is the sum formed a sample before); the phase and the envelope take one more;
    // A0-B8 wait for the channel's slot, after the modulator of channels 0-2; the
    // carriers of channels 6-8 join the sum a sample late.
    struct Position {
        const char* what;
        int channel;
        bool carrier;
        int extra_latch;  // the modulator of 0-2 takes A0-B8 a sample later
        int extra_sum;    // the carrier of 6-8 is summed a sample later
    };
    const Position positions[] = {{"channel 0 carrier", 0, true, 0, 0},   {"channel 4 carrier", 4, true, 0, 0},
                                  {"channel 4 modulator", 4, false, 0, 0}, {"channel 7 modulator", 7, false, 0, 0},
                                  {"channel 1 modulator", 1, false, 1, 0}, {"channel 8 carrier", 8, true, 1, 1}};
    constexpr int n = 1000;
    for (const Position& p : positions) {
        const int c = p.channel;
        const uint8_t op = p.carrier ? carrier_offset(c) : modulator_offset(c);
        const auto a = static_cast<uint8_t>(0xA0 + c);
        const auto b = static_cast<uint8_t>(0xB0 + c);
        const int late = p.extra_sum;
        SCOPED_TRACE(p.what);
        EXPECT_EQ(first_change(tone(c, p.carrier, true), {{static_cast<uint8_t>(0x40 + op), 0x10}}, n), n + 1 + late)
            << "total level";
        EXPECT_EQ(first_change(tone(c, p.carrier, true), {{static_cast<uint8_t>(0x20 + op), 0x22}}, n), n + 2 + late)
            << "multiplier";
        EXPECT_EQ(first_change(tone(c, p.carrier, true), {{a, 0xF4}}, n), n + 2 + p.extra_latch) << "F-number";
        EXPECT_EQ(first_change(tone(c, p.carrier, true), {{b, 0x36}}, n), n + 2 + p.extra_latch) << "block";
        EXPECT_EQ(first_sound(tone(c, p.carrier, false), {{b, 0x32}}, n), n + 2 + p.extra_latch) << "key-on";
        EXPECT_EQ(first_change(tone(c, p.carrier, true), {{b, 0x12}}, n), n + 3 + p.extra_latch) << "key-off";
    }
}

TEST(Ym3812, TheLastWriteToAFrequencyRegisterBeforeItsSlotIsTheOneThatCounts) {
    // A key-off and a key-on stamped together are a key-on: no new attack, no
    // phase reset.
    const auto held = render(tone(0, true, true), {}, 1000, 1200);
    EXPECT_EQ(render(tone(0, true, true), {{0xB0, 0x12}, {0xB0, 0x32}}, 1000, 1200), held);
    EXPECT_NE(render(tone(0, true, true), {{0xB0, 0x12}}, 1000, 1200), held);
}

TEST(Ym3812, TheSumIsNotClampedButTheSixteenBitOutputSaturates) {
    // Eighteen operators at full level in phase, additive.
    std::vector<Write> all;
    for (int c = 0; c < 9; ++c) {
        for (const uint8_t op : {modulator_offset(c), carrier_offset(c)}) {
            all.insert(all.end(), {{static_cast<uint8_t>(0x20 + op), 0x21},
                                   {static_cast<uint8_t>(0x40 + op), 0x00},
                                   {static_cast<uint8_t>(0x60 + op), 0xF0}});
        }
        all.insert(all.end(), {{static_cast<uint8_t>(0xC0 + c), 0x01}, {static_cast<uint8_t>(0xA0 + c), 0x44},
                               {static_cast<uint8_t>(0xB0 + c), 0x32}});
    }
    opl2::Ym3812 sum_chip, out_chip;
    for (auto [r, v] : all) {
        sum_chip.write(r, v);
        out_chip.write(r, v);
    }
    std::vector<int16_t> out(200);
    out_chip.generate(out);
    int32_t top = 0;
    for (int i = 0; i < 200; ++i) {
        const int32_t sum = sum_chip.next_sample();
        top = std::max(top, sum);
        EXPECT_EQ(out[static_cast<std::size_t>(i)], std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
    }
    EXPECT_GT(top, 60000);
}

TEST(Ym3812, ResetIsPowerOn) {
    const std::vector<Write> song = tone(2, true, true);
    opl2::Ym3812 used;
    for (auto [r, v] : song) used.write(r, v);
    for (const Write& w : std::vector<Write>{{0x02, 0x80}, {0x04, 0x01}, {0x08, 0xC0}, {0xBD, 0xFF}, {0xE5, 0x03}}) {
        used.write(w.first, w.second);
    }
    std::vector<int16_t> scratch(30000);
    used.generate(scratch);
    used.reset();
    opl2::Ym3812 fresh;
    for (auto [r, v] : song) {
        used.write(r, v);
        fresh.write(r, v);
    }
    std::vector<int16_t> a(20000), b(20000);
    used.generate(a);
    fresh.generate(b);
    EXPECT_EQ(a, b);
}

}  // namespace
