// The register log: what a log says, the errors of one that is not, and its
// writes made before their samples however the render is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opl2/register_log.h"
#include "opl2/ym3812.h"

namespace {

const std::string kHeader = "# opl2 register log v1, rate 49716\n";

// A short note on channel 0, keyed off again, in a log of 3000 samples.
const std::string kNote = kHeader +
                          "# name: note\n# what: a short note\n# length: 3000\n"
                          "0 01 20\n0 23 01\n0 43 00\n0 63 F2\n0 83 45\n0 C0 01\n"
                          "7 A0 44\n7 B0 32\n1500 B0 12\n";

// The limit passed equals the log's length, which shows that a length at the limit is accepted. Of
// the nine writes six are at sample 0, so index 6 is the first of the two at sample 7 and index 8
// is the key-off.
TEST(RegisterLog, ReadsTheNameTheLengthAndTheWritesInOrder) {
    const opl2::ParsedLog parsed = opl2::parse_register_log(kNote, 3000);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.log.name, "note");
    EXPECT_EQ(parsed.log.length, 3000u);
    ASSERT_EQ(parsed.log.writes.size(), 9u);
    EXPECT_EQ(parsed.log.writes[6].sample, 7u);
    EXPECT_EQ(parsed.log.writes[6].reg, 0xA0);
    EXPECT_EQ(parsed.log.writes[6].value, 0x44);
    EXPECT_EQ(parsed.log.writes[8].sample, 1500u);
}

TEST(RegisterLog, RefusesWhatIsNotALogWithTheLineAndWhy) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Line numbers count from 1 with the header included. With a length of 10 the last sample that
    // can take a write is 9, so one at 10 is refused.
    const Case cases[] = {
        {"", "line 1: an empty file"},
        {"RIFF....WAVEfmt ", "line 1: not an opl2 register log"},
        {kHeader + "0 01 20\n", "line 2: a write before the length"},
        {kHeader + "# length: 10\n3 1 20\n", "line 3: not a write"},
        {kHeader + "# length: 10\n3 01 2G\n", "line 3: not a write"},
        {kHeader + "# length: 10\n3 01 20 7\n", "line 3: not a write"},
        {kHeader + "# length: 10\n-3 01 20\n", "line 3: not a write"},
        {kHeader + "# length: 10\n5 01 20\n4 01 00\n", "line 4: the writes are not in order"},
        {kHeader + "# length: 10\n10 01 20\n", "line 3: a write at or after the length"},
        {kHeader + "# length: 10\n5 01 20\n# length: 2\n", "line 4: a second length"},
        {kHeader + "# length: ten\n", "line 2: the length is not a number"},
        {kHeader + "# length: 99999999999999999999999\n", "line 2: the length is not a number"},
        {kHeader + "# length: 4001\n", "line 2: a length of 4001 samples is more than 4000"},
        {kHeader + "# name: nothing\n", "the log has no \"# length: N\" line"},
    };
    for (const Case& c : cases) {
        const opl2::ParsedLog parsed = opl2::parse_register_log(c.text, 4000);
        EXPECT_FALSE(parsed.ok()) << c.text;
        // Only the start of the message is compared, so the parser may add detail after it.
        EXPECT_TRUE(parsed.error.starts_with(c.error)) << c.text << "\n gave: " << parsed.error;
    }
}

TEST(RegisterLog, TakesWindowsLineEndsAndBlankLines) {
    std::string text;
    // Both arms build a string because the conditional needs one common type.
    for (const char c : kNote) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text += "\r\n";
    const opl2::ParsedLog parsed = opl2::parse_register_log(text, 3000);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.log.writes.size(), 9u);
}

TEST(LogPlayer, MakesEachWriteBeforeItsSampleHoweverTheRenderIsCut) {
    const opl2::RegisterLog log = opl2::parse_register_log(kNote, 3000).log;
    opl2::Ym3812 whole_chip;
    std::vector<int16_t> whole(log.length);
    opl2::LogPlayer(log, whole_chip).render(whole);
    // By hand: the writes between the samples, one sample at a time.
    opl2::Ym3812 by_hand;
    std::vector<int16_t> expected(log.length);
    std::size_t next = 0;
    for (uint64_t n = 0; n < log.length; ++n) {
        // A loop and not a single test, because writes can share a sample: all six at sample 0
        // must reach the chip, in log order, before that sample is generated.
        while (next < log.writes.size() && log.writes[next].sample == n) {
            by_hand.write(log.writes[next].reg, log.writes[next].value);
            ++next;
        }
        by_hand.generate(std::span(expected).subspan(n, 1));
    }
    EXPECT_EQ(whole, expected);
    // Without this, two silent renders would agree and the test would prove nothing.
    EXPECT_NE(*std::max_element(whole.begin(), whole.end()), 0);
    // In awkward pieces, one ending on a write's sample and one just after it.
    for (const std::size_t piece : {1u, 7u, 8u, 333u, 1500u}) {
        // Each piece size starts with a new chip and player, while all pieces of one render share
        // them, since the player must keep its place in the log between calls. Pieces of 7 end
        // just before the writes at sample 7, which then fall to the next call; pieces of 8 take
        // them ahead of their last sample. With 1500 the key-off comes first in the second piece.
        opl2::Ym3812 chip;
        opl2::LogPlayer player(log, chip);
        std::vector<int16_t> cut(log.length);
        for (std::size_t at = 0; at < cut.size(); at += piece) {
            // The last piece may be short: 333 goes into 3000 nine times and leaves 3 samples.
            player.render(std::span(cut).subspan(at, std::min(piece, cut.size() - at)));
        }
        EXPECT_EQ(cut, whole) << "pieces of " << piece;
    }
}

}  // namespace
