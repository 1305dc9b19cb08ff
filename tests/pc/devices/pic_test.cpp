// The 8259 interrupt controller's request register, which the interrupt probe reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/devices/pic.h"
#include "tests/pc/machine_fixture.h"

namespace pc {
namespace {

using testing::Fixture;
using testing::int10;

TEST(Pic, RequestRegisterShowsARaisedLineUntilItDrops) {
    Fixture f;
    Machine& m = f.machine;
    m.port_out8(0x20, 0x0A);  // OCW3: read the request register
    EXPECT_EQ(m.port_in8(0x20), 0);
    m.pic().raise(5);
    EXPECT_EQ(m.port_in8(0x20), 0x20);
    m.pic().lower(5);
    EXPECT_EQ(m.port_in8(0x20), 0);
    m.port_out8(0x20, 0x0B);  // in-service register
    EXPECT_EQ(m.port_in8(0x20), 0);
}

}  // namespace
}  // namespace pc
