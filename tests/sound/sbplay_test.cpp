// sbplay's player: a whole file through the kit's calls, its markers, its errors.
#include <gtest/gtest.h>

#include "apps/sbplay/player.h"
#include "fixture.h"

namespace {

using sound_test::CardMachine;

struct Marker {
    pc::Cycles time;
    uint16_t value;
};

// The hook keeps a reference to markers, so the vector must outlive the play_file call that uses
// these hooks.
sbplay::PlayHooks recording(std::vector<Marker>& markers) {
    sbplay::PlayHooks hooks;
    hooks.on_marker = [&markers](pc::Cycles t, uint16_t v) { markers.push_back({t, v}); };
    return hooks;
}

TEST(Player, PlaysMusicToItsEndAndReportsItsMarker) {
    CardMachine m;
    const auto path = sound_test::write_temp("tune.cmf", sound_test::short_tune());
    std::vector<Marker> markers;
    const auto result = sbplay::play_file(path.string(), recording(markers));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.interrupted);
    // An assertion and not an expectation, since markers[0] is read next and must exist.
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].value, 5);
    EXPECT_NEAR(pc::ms_from_cycles(markers[0].time - result.started), 510, 3);
    EXPECT_NEAR(pc::ms_from_cycles(result.ended - result.started), 1010, 3);
    m.machine.service();
    const auto out = m.drain();
    // Dividing by 24 turns the start time in cycles into an index into out. The level is taken
    // over 19000 samples, from 1000 to 20000 after the start, and must lie well above silence.
    EXPECT_GT(sound_test::rms(out, result.started / 24 + 1000, result.started / 24 + 20000), 500);
}

TEST(Player, PlaysAVoiceAndReportsEachMarker) {
    CardMachine m;
    // A marker after each block; the last one meets the end of the voice, which
    // writes 0 over it in the status word at the same moment.
    const auto voc = sound_test::voc_file({sound_test::pcm8_sine(2000, 440, 8000), sound_test::pcm8_sine(2000, 660, 8000),
                                           sound_test::pcm8_sine(800, 880, 8000)},
                                          8000, true);
    const auto path = sound_test::write_temp("markers.voc", voc);
    std::vector<Marker> markers;
    const auto result = sbplay::play_file(path.string(), recording(markers));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.warning.empty()) << result.warning;
    // Three blocks must give three markers, even though the status word is cleared at the moment
    // of the last one.
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].value, 1);
    EXPECT_EQ(markers[1].value, 2);
    EXPECT_EQ(markers[2].value, 3);
    // At 8000 samples a second, 2000 samples last 250 ms and 800 last 100 ms, so the blocks end at
    // 250, 500 and 600 ms.
    EXPECT_NEAR(pc::ms_from_cycles(markers[0].time), 250, 1);
    EXPECT_NEAR(pc::ms_from_cycles(markers[1].time), 500, 1);
    // Compared exactly, without a tolerance, because the last marker and the end of the voice fall
    // on the same cycle.
    EXPECT_EQ(markers[2].time, result.ended - result.started);
    EXPECT_NEAR(pc::ms_from_cycles(result.ended - result.started), 600, 1);
}

TEST(Player, StopsWhenAskedTo) {
    CardMachine m;
    // 40000 samples at 8000 a second would play for five seconds, so an end within 200 ms can only
    // come from the hook.
    const auto path = sound_test::write_temp("long.voc", sound_test::voc_file({sound_test::pcm8_sine(40000, 440, 8000)}, 8000));
    sbplay::PlayHooks hooks;
    int asked = 0;
    // Answers true 99 times and false on the hundredth call.
    hooks.keep_going = [&asked] { return ++asked < 100; };
    const auto result = sbplay::play_file(path.string(), hooks);
    // Being stopped is no error: ok stays true, and interrupted alone tells the two endings apart.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.interrupted);
    EXPECT_LT(pc::ms_from_cycles(result.ended - result.started), 200);
}

TEST(Player, RefusesWhatItCannotPlay) {
    std::vector<uint8_t> huge = sound_test::short_tune();
    // One byte over the limit. The resize adds zeros after a valid tune, so the size is the only
    // thing to refuse.
    huge.resize(sbplay::kMaxMusicBytes + 1);
    std::vector<uint8_t> no_ticks = sound_test::short_tune();
    // Offset 0x0C holds the ticks per second, a rate that must not be 0.
    no_ticks[0x0C] = no_ticks[0x0D] = 0;
    std::vector<uint8_t> far_music = sound_test::short_tune();
    // Offset 0x08 holds where the music starts, low byte first; it becomes 0xFFF0 = 65520, far
    // past the end of this short tune.
    far_music[0x08] = 0xF0;
    far_music[0x09] = 0xFF;
    // Each case pairs a file with a part of the message it must give. empty.cmf is expected to be
    // "neither" in spite of its extension, so the contents decide the format; short.cmf has the
    // signature but not the rest of the header, and gets a message of its own.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"empty.cmf", {}, "neither"},
        {"noise.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, "neither"},
        {"short.cmf", {'C', 'T', 'M', 'F', 1, 1}, "too short"},
        {"huge.cmf", huge, "at most 65536 bytes"},
        {"no_ticks.cmf", no_ticks, "damaged header"},
        {"far_music.cmf", far_music, "damaged header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so nothing carries over from the file refused before.
        CardMachine m;
        const auto result = sbplay::play_file(sound_test::write_temp(c.name, c.bytes).string());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    }
    CardMachine m;
    EXPECT_NE(sbplay::play_file("/no/such/file.cmf").error.find("cannot open"), std::string::npos);
}

TEST(Player, ADamagedVoicePlaysAsFarAsItGoesAndSaysSo) {
    CardMachine m;
    auto voc = sound_test::voc_file({sound_test::pcm8_sine(8000, 440, 8000)}, 8000);
    voc.resize(voc.size() / 2);  // the block's length now runs past the end of the file
    const auto result = sbplay::play_file(sound_test::write_temp("cut.voc", voc).string());
    // Damage at the end is no refusal: ok stays true and the warning carries the news.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.warning.empty());
}

TEST(Player, WithoutACardNothingPlays) {
    CardMachine m(pc::SoundCardConfig{.present = false});
    // The same tune plays when a card is present, so the missing card is the only reason left to
    // fail.
    const auto result = sbplay::play_file(sound_test::write_temp("tune.cmf", sound_test::short_tune()).string());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no Sound Blaster"), std::string::npos) << result.error;
}

}  // namespace
