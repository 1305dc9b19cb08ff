// sbplay's VGM input: the file read and refused by what it holds, its writes put on
// the OPL2 samples their times fall nearest to, its loop, and sbplay as a user runs
// it on one.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/sbplay/player.h"
#include "apps/sbplay/vgm_reader.h"
#include "pc/card/opl2.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tests/support/sound_card.h"
#include "tests/support/temp_dir.h"

namespace {

using sound_test::CardMachine;

// A VGM 1.51 built by the test: its header fields and its commands.
struct VgmBuilder {
    // Zeroed, so a field that no test pokes reads as absent: a chip clock of 0 means no such chip,
    // and a loop offset of 0 means no loop.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x80, 0);
    std::size_t loop_at = 0;

    // The least a playable file needs: the magic, version 1.51 in BCD, the data offset and a
    // YM3812 clock. The data offset counts from its own field, so 0x80 - 0x34 = 0x4C puts the
    // first command at 0x80, just where raw() begins to append.
    VgmBuilder() {
        bytes[0] = 'V', bytes[1] = 'g', bytes[2] = 'm', bytes[3] = ' ';
        poke32(0x08, 0x151);
        poke32(0x34, 0x80 - 0x34);
        poke32(0x50, 3'579'545);
    }
    // Little-endian, written over bytes that exist already: at + 3 must lie inside the vector, as
    // nothing grows here.
    void poke32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    VgmBuilder& write(uint8_t reg, uint8_t value) { return raw({0x5A, reg, value}); }
    // The count's low byte comes first, so 4000 (0x0FA0) becomes 61 A0 0F. One command holds at
    // most 65,535 samples.
    VgmBuilder& wait(uint16_t n) { return raw({0x61, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}); }
    // Appends the bytes unchecked, so that the refusal cases can add unknown or broken commands
    // through the same chain.
    VgmBuilder& raw(std::vector<uint8_t> command) {
        bytes.insert(bytes.end(), command.begin(), command.end());
        return *this;
    }
    // Call it just before the first command to be repeated: the offset is taken from the current
    // end of the bytes and, like the other offsets, counts from its own field.
    VgmBuilder& loop_here() {
        poke32(0x1C, static_cast<uint32_t>(bytes.size() - 0x1C));
        return *this;
    }
    // Finishes a copy, so the builder itself never gets the end command and can still be extended.
    // The size at offset 4 leaves out the 4 bytes before it, and is worked out after 0x66 is added
    // so that it counts that byte too.
    std::vector<uint8_t> end() {
        std::vector<uint8_t> f = bytes;
        f.push_back(0x66);
        for (int i = 0; i < 4; ++i) f[4 + static_cast<std::size_t>(i)] = static_cast<uint8_t>((f.size() - 4) >> (8 * i));
        return f;
    }
};

// A tone on channel 0 and its key-off, with waits that fall on either side of
// the rounding: 1 VGM sample is 1.13 OPL2 samples.
VgmBuilder a_note() {
    VgmBuilder v;
    // Twelve writes in all, nine of them at time 0; the render test counts on that number.
    // Registers ending in 0 and 3 are the two operators of channel 0.
    v.write(0x20, 0x21).write(0x23, 0x21).write(0x40, 0x10).write(0x43, 0x00).write(0x60, 0xF4).write(0x63, 0xF4);
    // The last two writes come at times 3 and 4. These are 3.38 and 4.51 OPL2 samples, so one
    // rounds down to 3 and the other up to 5.
    v.write(0x80, 0x45).write(0x83, 0x45).write(0xC0, 0x08).wait(3).write(0xA0, 0x44).wait(1).write(0xB0, 0x32);
    // 0x12 is 0x32 without the key-on bit 0x20; block and frequency stay, so the release keeps its
    // pitch. The note lasts 3 + 1 + 4000 + 2205 = 6,209 VGM samples, which is 7,000 OPL2 samples.
    v.wait(4000).write(0xB0, 0x12).wait(2205);
    return v;
}

TEST(Vgm, ATimeGoesToTheNearestOplSample) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0},         {1, 1},         {3, 3},        {4, 5},
                                                   {8, 9},         {100, 113},     {735, 829},    {44'099, 49'715},
                                                   {44'100, 49'716}, {44'101, 49'717}, {123'456'789, 139'178'633}};
    for (auto [t, n] : cases) EXPECT_EQ(sbplay::opl_sample_of_vgm_time(t), n) << t;
    // A tie cannot occur: 49,716 / 44,100 reduces to 1,381 / 1,225, and an odd denominator never
    // gives a half.
    for (uint64_t t = 0; t < 200'000; ++t) {
        // Nearer than half a sample of 49,716 Hz, never exactly half.
        const int64_t error = static_cast<int64_t>(sbplay::opl_sample_of_vgm_time(t) * 44'100) -
                              static_cast<int64_t>(t * 49'716);
        // Both sides are scaled by 44,100 to stay in whole numbers, so half a sample is 22,050.
        // For t = 4, 5 x 44,100 - 4 x 49,716 = 21,636 passes, while 4 samples would give -22,464
        // and fail.
        ASSERT_LT(std::abs(error), 22'050) << t;
    }
}

TEST(Vgm, ReadsTheWritesWithTheirTimesAndTheLoop) {
    VgmBuilder v;
    // All the forms of wait: 61h with a count, 62h for 735 samples, 75h for 5 + 1 = 6, and 63h for
    // 882. The loop starts at time 10, after the first write, so that write must not come again.
    v.write(0x01, 0x20).wait(10).loop_here().write(0xB0, 0x32).wait(735).raw({0x62, 0x75}).write(0xB0, 0x12).raw({0x63});
    const sbplay::VgmRead read = sbplay::read_vgm(v.end());
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_TRUE(read.warning.empty()) << read.warning;
    EXPECT_EQ(read.vgm.clock, 3'579'545u);
    EXPECT_EQ(read.vgm.length, 10u + 735 + 735 + 6 + 882);
    EXPECT_EQ(read.vgm.loop_time, 10u);
    sbplay::VgmCursor cursor(read.vgm);
    sbplay::VgmCursor::Write w;
    // Five writes are the first pass's three and the second pass's two. The bound on the size is
    // needed because a cursor that follows the loop would go on without end.
    std::vector<std::pair<uint64_t, uint8_t>> seen;
    while (seen.size() < 5 && cursor.next(w, true)) seen.emplace_back(w.time, w.value);
    // The loop's length, 2,368 - 10 = 2,358. Times keep growing across the jump back: the write at
    // 10 returns at 2,368, and the one at 1,486 at 3,844.
    const uint64_t pass = read.vgm.length - 10;
    const std::vector<std::pair<uint64_t, uint8_t>> expected = {
        {0, 0x20}, {10, 0x32}, {10 + 735 + 735 + 6, 0x12}, {10 + pass, 0x32}, {10 + 735 + 735 + 6 + pass, 0x12}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(cursor.loops(), 1u);
    // Without the loop the writes end with the first pass.
    sbplay::VgmCursor once(read.vgm);
    int writes = 0;
    while (once.next(w, false)) ++writes;
    EXPECT_EQ(writes, 3);
}

// Following such a loop for its next write would never finish, so the cursor has to notice a pass
// without writes and return false.
TEST(Vgm, ALoopOfWaitsAloneEndsTheWrites) {
    VgmBuilder v;
    v.write(0xB0, 0x32).loop_here().wait(735).wait(100);
    const sbplay::VgmRead read = sbplay::read_vgm(v.end());
    ASSERT_TRUE(read.ok()) << read.error;
    // Shows that the loop was accepted; otherwise the false below could come merely from a file
    // with no loop.
    ASSERT_NE(read.vgm.loop_start, 0u);
    sbplay::VgmCursor cursor(read.vgm);
    sbplay::VgmCursor::Write w;
    ASSERT_TRUE(cursor.next(w, true));
    EXPECT_EQ(w.value, 0x32);
    EXPECT_FALSE(cursor.next(w, true)) << "no write comes again";
}

TEST(Vgm, ReadsTheTitleAndAuthorOfItsGd3Tag) {
    std::vector<uint8_t> f = a_note().end();
    const std::size_t at = f.size();
    // For ASCII only: each character becomes its byte and a zero high byte, with a two-byte zero
    // at the end.
    auto utf16 = [](const std::string& s) {
        std::vector<uint8_t> b;
        for (const char c : s) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
        b.insert(b.end(), {0, 0});
        return b;
    };
    std::vector<uint8_t> strings;
    // Strings are known by position alone, so the empty ones must be there: the title is the first
    // and the author the seventh.
    for (const char* s : {"A Tune", "", "Game", "", "System", "", "Someone", ""}) {
        const auto u = utf16(s);
        strings.insert(strings.end(), u.begin(), u.end());
    }
    // The tag's magic and its version 1.00, followed by the byte length of the strings alone.
    f.insert(f.end(), {'G', 'd', '3', ' ', 0, 1, 0, 0});
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(strings.size() >> (8 * i)));
    f.insert(f.end(), strings.begin(), strings.end());
    for (int i = 0; i < 4; ++i) f[0x14 + static_cast<std::size_t>(i)] = static_cast<uint8_t>((at - 0x14) >> (8 * i));
    // end() set this size before the tag was appended, so it is written again for the longer file.
    for (int i = 0; i < 4; ++i) f[4 + static_cast<std::size_t>(i)] = static_cast<uint8_t>((f.size() - 4) >> (8 * i));
    const sbplay::VgmRead read = sbplay::read_vgm(f);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.vgm.title, "A Tune");
    EXPECT_EQ(read.vgm.author, "Someone");
}

TEST(Vgm, RefusesOtherChipsByNameAndWhatDoesNotHoldTogether) {
    // Changes one header field of a file that is otherwise good, so a refusal can only come from
    // that field.
    auto with = [](std::size_t field, uint32_t value) {
        VgmBuilder v = a_note();
        v.poke32(field, value);
        return v.end();
    };
    std::vector<uint8_t> old_version = a_note().end();
    // Version 1.10. The clock at 0x50 is still set, but that version has no such field, so it must
    // not count as a YM3812.
    old_version[0x08] = 0x10;
    old_version[0x09] = 0x01;
    std::vector<uint8_t> cut = a_note().end();
    // Takes off the end command and then the last wait's high byte, leaving 61h with one of its
    // two operands.
    cut.pop_back();
    cut.pop_back();
    std::vector<uint8_t> header_alone = a_note().end();
    // Ends before the data offset at 0x34, so not even that can be read.
    header_alone.resize(0x30);
    std::vector<uint8_t> far_data = a_note().end();
    // The offset becomes 0xFFF0, which points to 0x10024 in a file of under 200 bytes.
    far_data[0x34] = 0xF0;
    far_data[0x35] = 0xFF;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"a header alone", header_alone, "too short"},
        {"two more chips", [&] {
             VgmBuilder v = a_note();
             v.poke32(0x0C, 3'579'545);
             v.poke32(0x2C, 7'670'453);
             return v.end();
         }(), "a VGM for the SN76489 and the YM2612 as well: only its YM3812 (OPL2) plays here"},
        {"an OPL3", with(0x5C, 14'318'180), "the YMF262 as well"},
        {"two YM3812s", with(0x50, 3'579'545 | 1u << 30), "the second YM3812 as well"},
        {"no YM3812", with(0x50, 0), "no YM3812"},
        {"before 1.51: no YM3812 field", old_version, "no YM3812"},
        {"a write to another chip", VgmBuilder(a_note()).raw({0x52, 0x28, 0xF0}).end(), "writes to the YM2612 (at byte"},
        {"a write to a second YM3812", VgmBuilder(a_note()).raw({0xAA, 0xB0, 0x20}).end(), "writes to the second YM3812"},
        {"an unknown command", VgmBuilder(a_note()).raw({0x01}).end(), "an unknown command 01h at byte"},
        {"a command cut short", cut, "a command cut short at byte"},
        {"a data block past the end", VgmBuilder(a_note()).raw({0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}).end(),
         "cut short at byte"},
        {"the data past the file", far_data, "a damaged header"},
    };
    for (const auto& c : cases) {
        const sbplay::VgmRead read = sbplay::read_vgm(c.bytes);
        EXPECT_FALSE(read.ok()) << c.what;
        // Looks for a part of the message, so a case need not give the exact byte position.
        EXPECT_NE(read.error.find(c.says), std::string::npos) << c.what << ": " << read.error;
    }
    // Damaged but playable: no end command, a loop into the middle of a command.
    std::vector<uint8_t> no_end = a_note().end();
    // Only the end command goes and the last wait stays whole, which is why this is a warning and
    // the cut command above an error.
    no_end.pop_back();
    EXPECT_NE(sbplay::read_vgm(no_end).warning.find("no end command"), std::string::npos);
    VgmBuilder odd_loop = a_note();
    // Points to 0x81, the register byte of the first write. The reader drops such a loop and keeps
    // the file, so loop_start is 0.
    odd_loop.poke32(0x1C, 0x80 + 1 - 0x1C);
    const sbplay::VgmRead odd = sbplay::read_vgm(odd_loop.end());
    EXPECT_TRUE(odd.ok()) << odd.error;
    EXPECT_NE(odd.warning.find("its loop does not start on one of its commands"), std::string::npos);
    EXPECT_EQ(odd.vgm.loop_start, 0u);
}

// The card's output for a VGM against the chip given the same writes on the
// samples that the rule gives their times.
TEST(VgmPlay, EachWriteLandsOnTheSampleNearestItsTime) {
    const std::vector<uint8_t> file = a_note().end();
    CardMachine m(sound_test::bare_card());  // the chip's own samples
    const auto path = sound_test::write_temp("note.vgm", file);
    const sbplay::PlayResult result = sbplay::play_file(path.string());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.warning.empty()) << result.warning;
    EXPECT_EQ(result.started, 0u) << "the VGM's time 0 is the machine's";
    const sbplay::VgmRead read = sbplay::read_vgm(file);
    const uint64_t end = sbplay::opl_sample_of_vgm_time(read.vgm.length);
    EXPECT_EQ(result.ended, end * pc::kCyclesPerOplSample);
    const std::vector<int16_t> card = m.drain();
    // The card may give more samples than the VGM spans. std::equal below reads `end` of them from
    // it, so fewer must stop the test here.
    ASSERT_GE(card.size(), end);

    pc::Opl2 chip;
    std::vector<int16_t> expected(end);
    sbplay::VgmCursor cursor(read.vgm);
    sbplay::VgmCursor::Write w;
    uint64_t at = 0;
    while (cursor.next(w, false)) {
        const uint64_t n = sbplay::opl_sample_of_vgm_time(w.time);
        // The chip runs up to sample n before the write, so the write is first heard in sample n
        // itself. Writes that share a sample give an empty span. The cursor's times must not go
        // backwards, or n - at would wrap.
        chip.generate(std::span(expected).subspan(at, n - at));
        at = n;
        chip.write(w.reg, w.value, n * pc::kCyclesPerOplSample);
    }
    // The tail after the last write, here the note's release.
    chip.generate(std::span(expected).subspan(at));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), card.begin()));
    // Two silent outputs would also be equal; this window lies inside the note, which sounds from
    // sample 5 to 4,514.
    EXPECT_GT(sound_test::rms(card, 200, 4000), 300);
}

TEST(VgmPlay, ALoopPlaysForEverOrOncePassWhenAsked) {
    VgmBuilder v = a_note();
    // A pass of 8,820 VGM samples, the first half with the key on and the second with it off,
    // after the 6,209 of the note before it.
    v.loop_here().write(0xB0, 0x32).wait(4410).write(0xB0, 0x12).wait(4410);
    const std::vector<uint8_t> file = v.end();
    const sbplay::VgmRead read = sbplay::read_vgm(file);
    ASSERT_TRUE(read.ok());
    const auto path = sound_test::write_temp("loop.vgm", file);
    {
        CardMachine m;
        sbplay::PlayHooks once;
        once.one_pass = true;
        const sbplay::PlayResult r = sbplay::play_file(path.string(), once);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.looped);
        EXPECT_EQ(r.ended, sbplay::opl_sample_of_vgm_time(read.vgm.length) * pc::kCyclesPerOplSample);
    }
    CardMachine m;
    sbplay::PlayHooks bounded;
    // Two seconds in PIT ticks. That ends inside one of the loop's later passes, so playing stops
    // at the bound (cut) and not at the end of a pass (looped).
    bounded.max_length = pc::kPitHz * 2;
    const sbplay::PlayResult r = sbplay::play_file(path.string(), bounded);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.cut);
    EXPECT_FALSE(r.looped);
    // The loop's note sounds again in the last pass before the bound.
    const std::vector<int16_t> out = m.drain();
    const uint64_t pass = sbplay::opl_sample_of_vgm_time(8820);
    // The window is one whole pass long, so it takes in the sounding half wherever in the loop the
    // bound fell.
    EXPECT_GT(sound_test::rms(out, out.size() - 2 * pass, out.size() - pass), 300);
}

class SbplayVgm : public ::testing::Test {
protected:
    testproc::Result sbplay(std::vector<std::string> args) {
        // Cases write their outputs again and again: -y (manners_test.cpp holds it).
        args.insert(args.begin(), {SBPLAY_PATH, "-y"});
        return testproc::run(args, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    test_support::TempDir dir_{"sbplay_vgm"};
};

TEST_F(SbplayVgm, RendersAVgmToItsEndAndPlaysBackTheVgmItWrote) {
    const std::vector<uint8_t> file = a_note().end();
    dir_.write("note.vgm", file);
    auto r = sbplay({path("note.vgm"), "--wav", path("note.wav"), "--vgm", path("again.vgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string wav = testproc::read_file(path("note.wav"));
    const uint64_t end = sbplay::opl_sample_of_vgm_time(sbplay::read_vgm(file).vgm.length);
    // A 44-byte header, then mono samples of 16 bits: 7,000 samples make a file of 14,044 bytes.
    EXPECT_EQ((wav.size() - 44) / 2, end) << "a WAV of a VGM spans the VGM";
    // The VGM written while it played has the same writes, each within a VGM
    // sample of its time (the two roundings between the rates).
    const std::string again = testproc::read_file(path("again.vgm"));
    const sbplay::VgmRead first = sbplay::read_vgm(file);
    const sbplay::VgmRead second = sbplay::read_vgm({again.begin(), again.end()});
    ASSERT_TRUE(second.ok()) << second.error;
    sbplay::VgmCursor a(first.vgm), b(second.vgm);
    sbplay::VgmCursor::Write wa, wb;
    int writes = 0;
    while (a.next(wa, false)) {
        ASSERT_TRUE(b.next(wb, false));
        EXPECT_EQ(wb.reg, wa.reg);
        EXPECT_EQ(wb.value, wa.value);
        // The times are unsigned, so the smaller is taken from the larger; a plain difference
        // could wrap.
        EXPECT_LE(std::max(wa.time, wb.time) - std::min(wa.time, wb.time), 1u) << "write " << writes;
        ++writes;
    }
    // The recording must hold nothing beyond the original's writes, and the count below shows that
    // the comparison did not run over an empty list.
    EXPECT_FALSE(b.next(wb, false));
    EXPECT_EQ(writes, 12);
}

TEST_F(SbplayVgm, AVgmForAnotherChipIsRefusedByNameAndLeavesNoOutput) {
    VgmBuilder v = a_note();
    // The YM3812's clock stays set, so the file is refused for the extra chip although it has one
    // that plays.
    v.poke32(0x2C, 7'670'453);
    dir_.write("genesis.vgm", v.end());
    auto r = sbplay({path("genesis.vgm"), "--wav", path("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sbplay: " + path("genesis.vgm") + ": a VGM for the YM2612 as well"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    // Just a gzip header, with the magic 1F 8B and method 8 and no data after it: the refusal has
    // to come from these first bytes.
    dir_.write("packed.vgz", std::vector<uint8_t>{0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0});
    r = sbplay({path("packed.vgz"), "--wav", path("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("compressed with gzip"), std::string::npos) << r.err;
}

}  // namespace
