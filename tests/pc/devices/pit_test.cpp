// The 8253 timer's counter 0 as the BIOS leaves it and as programs read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/devices/pit.h"
#include "tests/pc/machine_fixture.h"

namespace pc {
namespace {

using testing::Fixture;
using testing::int10;

TEST(Pit, LatchedCounterZeroRunsDownOncePerTick) {
    Fixture f;
    Machine& m = f.machine;
    auto read = [&] {
        m.port_out8(0x43, 0x00);
        m.port_out8(0x43, 0x01);  // a second latch is ignored until the first is read
        const uint8_t low = m.port_in8(0x40);
        const uint8_t high = m.port_in8(0x40);
        return uint16_t(low | high << 8);
    };
    EXPECT_EQ(m.pit().counter0(0), 0);
    EXPECT_EQ(m.pit().counter0(1), 65535);
    EXPECT_EQ(m.pit().counter0(65536 + 10), 65526);
    const Cycles latched_at = m.now() + kPortAccessCost;  // at the first latch command
    EXPECT_EQ(read(), m.pit().counter0(latched_at));
}

TEST(Pit, SquareWaveModeCountsDownTwicePerPeriod) {
    Fixture f;
    Machine& m = f.machine;
    m.port_out8(0x43, 0x36);
    m.port_out8(0x40, 0x00);
    m.port_out8(0x40, 0x10);  // 4096
    const Cycles t = m.now();
    EXPECT_EQ(m.pit().counter0(t), 4096);
    EXPECT_EQ(m.pit().counter0(t + 1), 4094);
    EXPECT_EQ(m.pit().counter0(t + 2048), 4096);
    EXPECT_EQ(m.pit().counter0(t + 2049), 4094);
}

}  // namespace
}  // namespace pc
