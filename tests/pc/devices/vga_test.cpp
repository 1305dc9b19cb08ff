// The VGA: its retrace on machine time, its input status, the DAC through its ports,
// mode sets, and an adapter without mode 13h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/devices/vga.h"
#include "tests/pc/machine_fixture.h"

namespace pc {
namespace {

using testing::Fixture;
using testing::int10;

TEST(Vga, RetraceRecursAt70HzAndLastsTwoLines) {
    Fixture f;
    Vga& vga = f.machine.vga();
    // Poll port 3DAh as a program would and note the rising edges of bit 3.
    std::vector<Cycles> starts;
    Cycles pulse = 0;
    bool was = false;
    Cycles rise = 0;
    while (starts.size() < 71) {
        const bool on = (f.machine.port_in8(0x3DA) & 0x08) != 0;
        if (on && !was) {
            rise = f.machine.now();
            starts.push_back(rise);
        }
        if (!on && was && pulse == 0) pulse = f.machine.now() - rise;
        was = on;
    }
    // 70 frames of 17,024.45 cycles each.
    const double period = static_cast<double>(starts.back() - starts.front()) / 70.0;
    EXPECT_NEAR(period, 1'193'182.0 / 70.086, 1.0);
    EXPECT_NEAR(static_cast<double>(pulse), 63.6e-6 * kPitHz, 2.0);
    EXPECT_TRUE(vga.in_retrace(starts[5]));
    EXPECT_FALSE(vga.in_retrace(starts[5] - 1));
    EXPECT_EQ(vga.next_retrace_start(starts[5] - 1), starts[5]);
    EXPECT_EQ(vga.next_retrace_edge(starts[5] - 1), starts[5]);
}

TEST(Vga, InputStatusFollowsTheBeamCycleByCycle) {
    Fixture f;
    Machine& m = f.machine;
    // Over three frames, every read agrees with the exact dot count.
    for (int i = 0; i < 3 * 17'100; ++i) {
        const Cycles t = m.now() + kPortAccessCost;
        const uint8_t status = m.port_in8(0x3DA);
        ASSERT_EQ((status & 0x08) != 0, m.vga().in_retrace(t)) << t;
        const uint64_t dots = static_cast<uint64_t>(static_cast<uint128_t>(t) * 25'175'000 / kPitHz);
        const uint64_t position = dots % (800 * 449);
        const bool blank = position / 800 >= 400 || position % 800 >= 640;
        ASSERT_EQ((status & 0x01) != 0, blank) << t;
    }
}

TEST(Vga, DacIndexAdvancesAfterThreeBytesAndKeepsSixBits) {
    Fixture f;
    Machine& m = f.machine;
    m.port_out8(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 0xFF, 5, 6, 7, 8, 9}) m.port_out8(0x3C9, v);  // 254, 255, then 0
    EXPECT_EQ(m.port_in8(0x3C8), 1);
    m.port_out8(0x3C7, 255);
    EXPECT_EQ(m.port_in8(0x3C9), 0x3F);
    EXPECT_EQ(m.port_in8(0x3C9), 5);
    EXPECT_EQ(m.port_in8(0x3C9), 6);
    EXPECT_EQ(m.port_in8(0x3C9), 7);  // entry 0 follows 255
}

TEST(Vga, ModeSetClearsItsMemoryLoadsThePaletteAndTakesTime) {
    Fixture f;
    Machine& m = f.machine;
    m.memory().write8(FarPtr{100, kVgaGraphicsSegment}, 9);
    const Cycles t0 = m.now();
    int10(m, 0x0013);
    EXPECT_GE(m.now() - t0, kModeSetCycles);
    EXPECT_EQ(int10(m, 0x0F00) & 0xFF, 0x13);
    EXPECT_EQ(m.memory().read8(FarPtr{100, kVgaGraphicsSegment}), 0);
    EXPECT_EQ(m.memory().read8(LinearAddress{0x449}), 0x13);
    const auto& dac = m.vga().dac();
    EXPECT_EQ((std::array<uint8_t, 3>{dac[15 * 3], dac[15 * 3 + 1], dac[15 * 3 + 2]}),
              (std::array<uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(dac[32 * 3 + 2], 63);  // the first hue ring starts at blue
    int10(m, 0x0003);
    EXPECT_EQ(int10(m, 0x0F00), 0x5003);
    EXPECT_EQ(m.memory().read16(FarPtr{0, kTextSegment}), 0x0720);
}

TEST(Vga, AnAdapterWithoutMode13hKeepsTheModeItHas) {
    MachineConfig config;
    config.mode13h = false;
    Fixture f(config);
    int10(f.machine, 0x0013);
    EXPECT_EQ(int10(f.machine, 0x0F00) & 0xFF, 0x03);
}

}  // namespace
}  // namespace pc
