// The VGM file of a capture of OPL2 register writes: its header, and waits that
// follow the writes' exact times with nothing lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/files/vgm_writer.h"
#include "pc/card/opl_capture.h"
#include "pc/core/time.h"
#include "tests/support/bytes.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;

// The VGM commands after the header, as (command, argument) pairs: waits carry their
// sample count, writes reg << 8 | value.
std::vector<std::pair<uint8_t, uint32_t>> vgm_commands(const std::vector<uint8_t>& f) {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    // The header's field at 0x34 counts from its own position: 0x4C there puts the first command
    // at 0x34 + 0x4C = 0x80.
    std::size_t i = 0x34 + (f[0x34] | f[0x35] << 8);
    while (i < f.size()) {
        const uint8_t c = f[i];
        if (c == 0x5A) {
            out.push_back({c, uint32_t{f[i + 1]} << 8 | f[i + 2]});
            i += 3;
        } else if (c == 0x61) {
            // The wait's count is stored low byte first, unlike the register and value pair above,
            // which is joined with the register on top.
            out.push_back({c, uint32_t{f[i + 1]} | uint32_t{f[i + 2]} << 8});
            i += 3;
        } else if (c == 0x62 || c == 0x63) {
            // One frame at 44,100 samples a second: 44,100 / 60 = 735, or 44,100 / 50 = 882.
            out.push_back({c, c == 0x62 ? 735u : 882u});
            ++i;
        } else if (c >= 0x70 && c <= 0x7F) {
            // The low four bits hold the wait less one, so 0x70 waits 1 sample and 0x7F waits 16.
            out.push_back({c, c - 0x70u + 1});
            ++i;
        } else {
            // An unknown command is taken as one byte with argument 0, which the check for waits
            // above zero then catches. 0x66 ends the data, so nothing after it is read.
            out.push_back({c, 0});
            ++i;
            if (c == 0x66) break;
        }
    }
    return out;
}

TEST(Vgm, HeaderSaysYm3812AndTheLength) {
    pc::OplCapture capture(0);
    capture.record(100, 0x20, 0x01);
    const pc::Cycles end = pc::kPitHz * 2;  // two seconds
    const std::vector<uint8_t> f = host::vgm_file(capture, end);
    ASSERT_GE(f.size(), 0x80u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "Vgm ");
    // This length leaves out the four bytes in front of its own field.
    EXPECT_EQ(test_support::le32(f, 0x04), f.size() - 4);
    EXPECT_EQ(test_support::le32(f, 0x08), 0x151u);
    EXPECT_EQ(test_support::le32(f, 0x18), 88'200u);
    EXPECT_EQ(test_support::le32(f, 0x34), 0x80u - 0x34u);
    EXPECT_EQ(test_support::le32(f, 0x50), 3'579'545u);
    EXPECT_EQ(test_support::le32(f, 0x14), 0u) << "no tags";
    EXPECT_EQ(test_support::le32(f, 0x1C), 0u) << "no loop";
    EXPECT_EQ(f.back(), 0x66);
}

TEST(Vgm, WaitsFollowTheExactTimesWithNothingLost) {
    // Writes one OPL sample apart (0.887 VGM samples), then long gaps of each kind.
    pc::OplCapture capture(0);
    std::vector<pc::Cycles> times;
    // At 0.887 samples apart, some neighbouring writes fall on the same sample and must have no
    // wait between them.
    for (int i = 0; i < 500; ++i) times.push_back(1000 + 24u * i);
    times.push_back(times.back() + pc::kPitHz / 60 + 7);  // about 735
    // Three seconds are 132,300 samples; a 16-bit count holds 65,535, so this gap takes at least
    // three waits.
    times.push_back(times.back() + pc::kPitHz * 3);       // over 65,535 samples
    for (pc::Cycles t : times) capture.record(t, 0xA0, static_cast<uint8_t>(t));
    const pc::Cycles end = times.back() + 12345;
    const auto commands = vgm_commands(host::vgm_file(capture, end));

    uint64_t at = 0;
    std::size_t write = 0;
    for (auto [c, arg] : commands) {
        if (c == 0x5A) {
            ASSERT_LT(write, times.size());
            // The running sum must equal each write's absolute time rounded down. Rounding every
            // gap down by itself would make the 0.887 gaps 0 and lose about 442 samples over the
            // first 500 writes.
            EXPECT_EQ(at, times[write] * 44'100 / pc::kPitHz) << "write " << write;
            EXPECT_EQ(arg & 0xFF, static_cast<uint8_t>(times[write]));
            ++write;
        } else if (c != 0x66) {
            EXPECT_GT(arg, 0u);
            at += arg;
        }
    }
    EXPECT_EQ(write, times.size());
    // The wait after the last write counts too, so the sum reaches the capture's end.
    EXPECT_EQ(at, end * 44'100 / pc::kPitHz);
    EXPECT_EQ(commands.back().first, 0x66);
}

TEST(Vgm, CountsFromTheCapturesStart) {
    CardMachine m;
    m.machine.wait(pc::kPitHz);  // a second before the capture
    auto& capture = m.card().start_capture();
    const pc::Cycles start = m.machine.now();
    m.opl_write(0x20, 0x01);
    const auto f = host::vgm_file(capture, start + pc::kPitHz);
    // Both ends are rounded down before the subtraction; with exactly one second between them the
    // result is 44,100 wherever the start falls.
    EXPECT_EQ(test_support::le32(f, 0x18), (start + pc::kPitHz) * 44'100 / pc::kPitHz - start * 44'100 / pc::kPitHz);
    const auto commands = vgm_commands(f);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().first, 0x5A) << "the first write comes at once";
}

}  // namespace
