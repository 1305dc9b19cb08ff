// opl2-render as a program: the samples it writes, --dac, and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opl2/register_log.h"
#include "opl2/ym3014b.h"
#include "opl2/ym3812.h"
#include "s16.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using opl2_test::samples_of;

// Both notes are keyed on at time 0. For the first, A0 = 44 and B0 = 32 give F-number 0x244 = 580
// in block 4 with the key-on bit set, about 580 * 49716 / 65536 = 440 Hz. Zero in the level
// registers 40, 43, 41 and 44 means no attenuation, and 01 in C0 and C1 sends both operators of a
// channel to the output.
const std::string kLog =
    "# opl2 register log v1, rate 49716\n# name: chord\n# what: two loud notes\n# length: 5000\n"
    "0 01 20\n0 20 01\n0 23 01\n0 40 00\n0 43 00\n0 60 F0\n0 63 F0\n0 C0 01\n0 A0 44\n0 B0 32\n"
    "0 21 01\n0 24 02\n0 41 00\n0 44 00\n0 61 F0\n0 64 F0\n0 C1 01\n0 A1 44\n0 B1 32\n";

TEST(Opl2Render, WritesTheChipsSamplesAndWithDacWhatTheYm3014bPlays) {
    test_support::TempDir dir("opl2_render");
    const auto log = dir.write("chord.txt", {reinterpret_cast<const uint8_t*>(kLog.data()), kLog.size()});
    const auto plain_file = dir / "plain.s16";
    const auto dac_file = dir / "dac.s16";
    ASSERT_EQ(testproc::run({OPL2_RENDER_PATH, log.string(), plain_file.string()}).status, 0);
    ASSERT_EQ(testproc::run({OPL2_RENDER_PATH, "--dac", log.string(), dac_file.string()}).status, 0);

    const opl2::RegisterLog parsed = opl2::parse_register_log(kLog, 5000).log;
    opl2::Ym3812 chip;
    // Sized by the parsed log, so the comparison with the tool's file checks the number of samples
    // as well as their values.
    std::vector<int16_t> expected(parsed.length);
    opl2::LogPlayer(parsed, chip).render(expected);
    const auto plain = samples_of(test_support::read_bytes(plain_file));
    EXPECT_EQ(plain, expected);
    const auto dac = samples_of(test_support::read_bytes(dac_file));
    ASSERT_EQ(dac.size(), plain.size());
    // If the DAC changed no sample here, a run that ignored --dac would pass the loop too; one
    // difference is enough to tell them apart.
    bool lost = false;
    for (std::size_t i = 0; i < dac.size(); ++i) {
        ASSERT_EQ(dac[i], opl2::ym3014b(plain[i])) << i;
        lost = lost || dac[i] != plain[i];
    }
    EXPECT_TRUE(lost) << "two loud notes lose low bits in the DAC";
}

TEST(Opl2Render, SaysWhyItCannotAndLeavesTheFilesAsTheyWere) {
    test_support::TempDir dir("opl2_render");
    const std::string bad = "# opl2 register log v1, rate 49716\n# length: 100\n5 B0\n";
    const auto bad_log = dir.write("bad.txt", {reinterpret_cast<const uint8_t*>(bad.data()), bad.size()});
    const auto good_log = dir.write("good.txt", {reinterpret_cast<const uint8_t*>(kLog.data()), kLog.size()});
    const std::vector<uint8_t> kept = {1, 2, 3};
    const auto out = dir.write("kept.s16", kept);

    auto r = testproc::run({OPL2_RENDER_PATH, bad_log.string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("opl2-render: " + bad_log.string() + ": line 3: not a write"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_bytes(out), kept) << "a refused log leaves the output alone";

    r = testproc::run({OPL2_RENDER_PATH, (dir / "missing.txt").string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;

    // Input and output are the same path, so opening the output for writing first would destroy
    // the log; the text is read back to show it survived.
    r = testproc::run({OPL2_RENDER_PATH, good_log.string(), good_log.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the output would overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_text(good_log), kLog);

    r = testproc::run({OPL2_RENDER_PATH, good_log.string(), (dir / "no" / "such" / "folder.s16").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

    r = testproc::run({OPL2_RENDER_PATH, dir.path().string(), out.string()});
    EXPECT_EQ(r.status, 1) << "a folder is no log";
    EXPECT_EQ(test_support::read_bytes(out), kept);

    // The output path is left out. Bad arguments exit with 2, apart from the 1 of a run that fails
    // on its files.
    EXPECT_EQ(testproc::run({OPL2_RENDER_PATH, good_log.string()}).status, 2) << "a usage mistake";
}

}  // namespace
