// The BIOS: its time of day and keyboard services, and the console that the
// teletype draws on the text screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/bios/console.h"
#include "pc/devices/keyboard.h"
#include "tests/pc/machine_fixture.h"

namespace pc {
namespace {

using testing::Fixture;
using testing::int10;

TEST(Bios, TimeOfDayCountsTicksAndFlagsMidnightOnce) {
    MachineConfig config;
    config.start_ticks = kBiosTicksPerDay - 1;
    Fixture f(config);
    Machine& m = f.machine;
    // Service 0 of interrupt 1Ah returns the count in CX:DX and the midnight flag in AL, and
    // reading clears the flag. A call with a null pointer therefore still uses the flag up.
    auto ticks = [&](uint8_t* flag) {
        Registers r;
        r.ax = 0x0000;
        m.interrupt(0x1A, r);
        if (flag) *flag = r.al();
        return (uint32_t{r.cx} << 16) | r.dx;
    };
    uint8_t flag = 0;
    EXPECT_EQ(ticks(&flag), kBiosTicksPerDay - 1);
    EXPECT_EQ(flag, 0);
    m.wait(kCyclesPerBiosTick);
    // Looked at in the BIOS data area before the service is called, because the next call to ticks
    // clears this byte.
    EXPECT_EQ(m.memory().read8(LinearAddress{0x470}), 1);
    EXPECT_EQ(ticks(&flag), 0u);
    EXPECT_EQ(flag, 1);
    ticks(&flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(m.memory().read32(LinearAddress{0x46C}), 0u);

    Registers set;
    // Service 1 sets the count from CX:DX, here 0:1000. Three whole tick periods later it must
    // read 1003, wherever in a tick the set fell.
    set.ax = 0x0100;
    set.cx = 0;
    set.dx = 1000;
    m.interrupt(0x1A, set);
    EXPECT_EQ(ticks(nullptr), 1000u);
    m.wait(3 * kCyclesPerBiosTick);
    EXPECT_EQ(ticks(nullptr), 1003u);
}

TEST(Bios, KeyboardServicePeeksWithoutTakingAndWaits) {
    Fixture f;
    Machine& m = f.machine;
    Registers peek;
    peek.ax = 0x0100;
    EXPECT_TRUE(m.interrupt(0x16, peek) & Registers::kZeroFlag);
    m.keyboard().push(0x1C0D);
    // AX carries the service number in and the key out, so it is loaded again before each call.
    peek.ax = 0x0100;
    EXPECT_FALSE(m.interrupt(0x16, peek) & Registers::kZeroFlag);
    EXPECT_EQ(peek.ax, 0x1C0D);
    Registers wait;
    // Service 0 takes the key and would wait for one if there were none; the peek left 0x1C0D
    // queued, so it returns at once.
    wait.ax = 0x0000;
    m.interrupt(0x16, wait);
    EXPECT_EQ(wait.ax, 0x1C0D);
    EXPECT_TRUE(m.keyboard().empty());
}

TEST(Console, BytesReachTheHostUnchangedAndTheScreenAsTheConsoleDrawsThem) {
    Fixture f;
    Machine& m = f.machine;
    // The first tab moves from column 2 to 8. The line feed also returns to column 0, so the
    // second tab reaches column 8 again, and the last line feed leaves the cursor at row 2, column
    // 0.
    const std::string text = "ab\tc\n\td\n";
    m.console().write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    EXPECT_EQ(f.out, text);
    auto cell = [&](int row, int column) {
        // A cell is two bytes, the character and then its attribute, so row 1, column 8 is at
        // offset (80 + 8) * 2 = 176.
        return m.memory().read8(FarPtr{static_cast<uint16_t>((row * 80 + column) * 2), kTextSegment});
    };
    EXPECT_EQ(cell(0, 0), 'a');
    EXPECT_EQ(cell(0, 8), 'c');
    EXPECT_EQ(cell(1, 8), 'd');
    EXPECT_EQ(m.bios().cursor_row(), 2);
    EXPECT_EQ(m.bios().cursor_column(), 0);
}

TEST(Console, InGraphicsModesTheCursorMovesButNothingIsDrawn) {
    Fixture f;
    Machine& m = f.machine;
    int10(m, 0x0013);
    // Copied after the mode switch, so that whatever the switch does to text memory is not counted
    // against the teletype calls. 4000 bytes are 80 * 25 cells of two bytes.
    const std::vector<uint8_t> text(m.memory().bytes(FarPtr{0, kTextSegment}, 4000).begin(),
                                    m.memory().bytes(FarPtr{0, kTextSegment}, 4000).end());
    int10(m, 0x0E41);
    int10(m, 0x0E42);
    EXPECT_EQ(m.bios().cursor_column(), 2);
    const auto after = m.memory().bytes(FarPtr{0, kTextSegment}, 4000);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), text.begin()));
    // Mode 13h has one byte for each of its 320 * 200 pixels, so a drawn glyph would leave a
    // nonzero byte here.
    const auto graphics = m.memory().bytes(FarPtr{0, kVgaGraphicsSegment}, 64000);
    EXPECT_TRUE(std::all_of(graphics.begin(), graphics.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Console, ScrollsAtTheBottom) {
    Fixture f;
    Machine& m = f.machine;
    for (int i = 0; i < 30; ++i) {
        const std::string line = std::to_string(i) + "\n";
        m.console().write({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    }
    // Lines 6..29 remain, 29 on row 23, and row 24 is the empty line after it.
    EXPECT_EQ(m.memory().read8(FarPtr{0, kTextSegment}), '6');
    EXPECT_EQ(m.memory().read8(FarPtr{23 * 160, kTextSegment}), '2');
    EXPECT_EQ(m.memory().read8(FarPtr{23 * 160 + 2, kTextSegment}), '9');
    EXPECT_EQ(m.bios().cursor_row(), 24);
}

}  // namespace
}  // namespace pc
