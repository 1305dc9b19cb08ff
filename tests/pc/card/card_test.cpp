// The card as a program finds it through its ports: the DSP's commands, the forced
// interrupt, and the OPL detection on both port pairs.
#include <gtest/gtest.h>

#include "pc/devices/pic.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;

struct Dsp {
    pc::Machine& m;
    uint16_t base = 0x220;
    void write(uint8_t v) {
        EXPECT_EQ(m.port_in8(base + 0xC) & 0x80, 0) << "the DSP is always ready";
        m.port_out8(base + 0xC, v);
    }
    // The next reply, or -1 when the DSP has none.
    int read() {
        if ((m.port_in8(base + 0xE) & 0x80) == 0) return -1;
        return m.port_in8(base + 0xA);
    }
    void reset() {
        m.port_out8(base + 6, 1);
        m.port_out8(base + 6, 0);
    }
};

TEST(Dsp, AnswersResetVersionIdentificationAndSpeakerStatus) {
    CardMachine m;
    Dsp dsp{m.machine};
    EXPECT_EQ(dsp.read(), -1);
    dsp.reset();
    EXPECT_EQ(dsp.read(), 0xAA);
    EXPECT_EQ(dsp.read(), -1);
    // An empty buffer reads its last byte again.
    EXPECT_EQ(m.machine.port_in8(sound_test::ports::kDspReadData), 0xAA);

    dsp.write(0xE1);
    EXPECT_EQ(dsp.read(), 2);
    EXPECT_EQ(dsp.read(), 2);
    dsp.write(0xE0);
    dsp.write(0x5A);
    EXPECT_EQ(dsp.read(), 0xA5);

    dsp.write(0xD8);
    EXPECT_EQ(dsp.read(), 0x00);
    dsp.write(0xD1);
    EXPECT_TRUE(m.card().speaker());
    dsp.write(0xD8);
    EXPECT_EQ(dsp.read(), 0xFF);
    dsp.write(0xD3);
    dsp.write(0xD8);
    EXPECT_EQ(dsp.read(), 0x00);

    dsp.write(0x40);
    dsp.write(0x83);
    EXPECT_EQ(m.card().time_constant(), 0x83);
    // A command's argument is not taken for a command.
    dsp.write(0x40);
    dsp.write(0xE1);
    EXPECT_EQ(dsp.read(), -1);

    // Reset turns the speaker off and drops what was waiting.
    dsp.write(0xD1);
    dsp.write(0xE1);
    dsp.reset();
    EXPECT_FALSE(m.card().speaker());
    EXPECT_EQ(dsp.read(), 0xAA);
    EXPECT_EQ(dsp.read(), -1);
}

TEST(Dsp, ForcedInterruptHoldsItsLineUntilTheReadStatusIsRead) {
    CardMachine m(pc::SoundCardConfig{.present = true, .base_port = 0x220, .irq = 7});
    Dsp dsp{m.machine};
    dsp.write(0xF2);
    EXPECT_EQ(m.machine.pic().request_register(), 0x80);
    m.machine.port_in8(sound_test::ports::kDspReadData);
    m.machine.port_in8(sound_test::ports::kDspWrite);
    EXPECT_EQ(m.machine.pic().request_register(), 0x80);
    m.machine.port_in8(sound_test::ports::kDspReadStatus);
    EXPECT_EQ(m.machine.pic().request_register(), 0x00);
}

TEST(Dsp, DirectDacIsHeardOnlyWithTheSpeakerOn) {
    CardMachine m(sound_test::bare_card());
    Dsp dsp{m.machine};
    dsp.write(0x10);
    dsp.write(0xC0);  // +64 of 128
    m.machine.wait(2400);
    dsp.write(0xD1);
    m.machine.wait(2400);
    dsp.write(0x10);
    dsp.write(0x80);
    m.machine.wait(2400);
    m.machine.service();
    const std::vector<int16_t> out = m.drain();
    ASSERT_GT(out.size(), 290u);
    EXPECT_EQ(out[50], 0);
    EXPECT_EQ(out[150], 64 * 256);
    EXPECT_EQ(out[250], 0);
}

// The AdLib detection sequence, with the raw status values an OPL2 gives.
TEST(Opl, DetectionSequenceThroughBothPortPairs) {
    for (const uint16_t port : {sound_test::ports::kAdlibAddress, sound_test::ports::kOplAddress}) {
        SCOPED_TRACE(port);
        CardMachine m;
        pc::Machine& mm = m.machine;
        auto reg = [&](uint8_t r, uint8_t v) {
            mm.port_out8(port, r);
            mm.port_out8(port + 1, v);
        };
        reg(0x04, 0x60);
        reg(0x04, 0x80);
        const uint8_t s1 = mm.port_in8(port);
        reg(0x02, 0xFF);
        reg(0x04, 0x21);
        mm.wait(pc::cycles_from_us(80) + 1);
        const uint8_t s2 = mm.port_in8(port);
        reg(0x04, 0x60);
        reg(0x04, 0x80);
        const uint8_t s3 = mm.port_in8(port);
        EXPECT_EQ(s1, 0x06);
        EXPECT_EQ(s2, 0xC6);
        EXPECT_EQ(s3, 0x06);
    }
}

TEST(Opl, BothPortPairsReachTheSameChip) {
    CardMachine m;
    auto& capture = m.card().start_capture();
    m.machine.port_out8(sound_test::ports::kAdlibAddress, 0xB0);
    m.machine.port_out8(sound_test::ports::kOplData, 0x31);  // the address latch is the chip's, not the port pair's
    m.machine.port_out8(sound_test::ports::kOplAddress, 0x02);
    m.machine.port_out8(sound_test::ports::kAdlibData, 0xFF);
    ASSERT_EQ(capture.writes().size(), 2u);
    EXPECT_EQ(capture.writes()[0].reg, 0xB0);
    EXPECT_EQ(capture.writes()[0].value, 0x31);
    EXPECT_EQ(capture.writes()[1].reg, 0x02);
    EXPECT_EQ(capture.writes()[1].value, 0xFF);
}

}  // namespace
