// The probes as the program calls them: the DSP and the OPL found at both port
// pairs through sb_base_port, and the interrupt line a forced interrupt arrives on.
#include <gtest/gtest.h>

#include "pc/devices/pic.h"
#include "sound/sound.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;

uint16_t word(pc::FarPtr p) { return pc::machine().memory().read16(p); }

TEST(Probes, FindTheDspAndTheOplAtBothPortPairs) {
    CardMachine m;
    EXPECT_EQ(probe_card(), PROBE_DSP | PROBE_OPL_ADLIB | PROBE_OPL_CARD);
}

TEST(Probes, WithoutACardNothingAnswers) {
    CardMachine m(pc::SoundCardConfig{.present = false});
    EXPECT_EQ(m.machine.port_in8(sound_test::ports::kDspReadData), 0xFF);
    EXPECT_EQ(m.machine.port_in8(sound_test::ports::kAdlibAddress), 0xFF);
    EXPECT_EQ(probe_card(), 0);
    EXPECT_EQ(probe_irq(), 0);
    EXPECT_EQ(word(sb_irq()), 0);
}

TEST(Probes, LookAtTheBaseInSbBasePort) {
    CardMachine m(pc::SoundCardConfig{.present = true, .base_port = 0x240, .irq = 5});
    // At the default base only the AdLib ports answer.
    EXPECT_EQ(word(sb_base_port()), 0x220);
    EXPECT_EQ(probe_card(), PROBE_OPL_ADLIB);
    pc::machine().memory().write16(sb_base_port(), 0x240);
    EXPECT_EQ(probe_card(), PROBE_DSP | PROBE_OPL_ADLIB | PROBE_OPL_CARD);
    EXPECT_EQ(probe_irq(), 5);
}

TEST(Probes, FindTheInterruptLineTheCardIsWiredTo) {
    for (const uint8_t line : {2, 3, 5, 7, 0}) {
        SCOPED_TRACE(int{line});
        CardMachine m(pc::SoundCardConfig{.present = true, .base_port = 0x220, .irq = line});
        ASSERT_NE(probe_card() & PROBE_DSP, 0);
        EXPECT_EQ(probe_irq(), line);
        EXPECT_EQ(word(sb_irq()), line);
        // The probe acknowledged the DSP: its request is gone again.
        EXPECT_EQ(m.machine.pic().request_register(), 0);
        // And it can be found again.
        EXPECT_EQ(probe_irq(), line);
    }
}

TEST(Probes, ALineAlreadyRequestedBeforeTheProbeIsNotTheCards) {
    CardMachine m(pc::SoundCardConfig{.present = true, .base_port = 0x220, .irq = 5});
    m.machine.pic().raise(5);
    EXPECT_EQ(probe_irq(), 0);
}

}  // namespace
