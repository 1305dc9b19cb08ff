// Where register writes land and how they are captured: the text log and the exact
// sample.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "pc/card/opl_capture.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;

TEST(Capture, LogsEachWriteOnTheSampleOfItsMachineTime) {
    CardMachine m;
    auto& capture = m.card().start_capture();
    m.machine.wait(1000);
    m.machine.port_out8(sound_test::ports::kAdlibAddress, 0x20);
    const pc::Cycles t1 = m.machine.now();
    m.machine.port_out8(sound_test::ports::kAdlibData, 0x01);
    const pc::Cycles t2 = m.machine.now();
    m.machine.wait(5000);
    m.opl_write(0xB0, 0x2A);
    const pc::Cycles t3 = m.machine.now();
    m.machine.port_out8(sound_test::ports::kOplAddress, 0xBD);
    m.machine.port_out8(sound_test::ports::kOplData, 0xC0);
    const pc::Cycles t4 = m.machine.now();
    EXPECT_LT(t1, t2);
    EXPECT_EQ(capture.text_log(), fmt::format("{} 20 01\n{} B0 2A\n{} BD C0\n", t2 / 24, t3 / 24, t4 / 24));
}

TEST(Capture, AWriteTakesEffectFromTheSampleItsTimeFallsIn) {
    // The same key-on written at machine time t on the card, and after exactly t / 24
    // samples on a chip of its own: the outputs agree sample for sample (on a card
    // that adds nothing of its own).
    CardMachine m(sound_test::bare_card());
    const pc::Cycles t = 24 * 1000 + 17;
    const std::pair<uint8_t, uint8_t> setup[] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00},
                                                 {0x60, 0xF0}, {0x63, 0xF0}, {0xC0, 0x01}, {0xA0, 0x44}};
    for (auto [r, v] : setup) m.opl_write(r, v);
    const pc::Cycles setup_time = m.machine.now();
    m.machine.scheduler().at(t, [&](pc::Cycles) { m.opl_write(0xB0, 0x32); });
    m.machine.wait(t + 24 * 3000 - m.machine.now());
    const std::vector<int16_t> card = m.drain();

    pc::Opl2 chip;
    std::vector<int16_t> reference(card.size());
    std::span<int16_t> rest(reference);
    const std::size_t before_setup = setup_time / 24;
    chip.generate(rest.first(before_setup));
    for (auto [r, v] : setup) chip.write(r, v, setup_time);
    chip.generate(rest.subspan(before_setup, t / 24 - before_setup));
    chip.write(0xB0, 0x32, t);
    chip.generate(rest.subspan(t / 24));
    ASSERT_EQ(card.size(), reference.size());
    EXPECT_EQ(card, reference);
    EXPECT_EQ(card[t / 24 - 1], 0);
}

}  // namespace
