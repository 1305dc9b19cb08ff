// sbplay: its player, a whole file through the kit's calls, its markers, its errors;
// and sbplay itself as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>

#include "apps/sbplay/player.h"
#include "pc/dos/dos.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tests/support/sound_card.h"
#include "tests/support/temp_dir.h"

namespace {

using sound_test::CardMachine;

// Tests sbplay at two levels. The Player tests call play_file inside this process: each builds a
// CardMachine first, because play_file is given only a path and hooks, and then checks the
// result's flags, texts and times and the markers the hooks collected. The Sbplay tests start the
// real program on files built block by block, and judge it by its exit status, its output streams
// and the length of the WAV it renders. Times inside the machine are counted in cycles, 1,193,180
// to the second.
struct Marker {
    pc::Cycles time;
    uint16_t value;
};

// The hook keeps a reference to the caller's vector, so that vector must outlive the play_file
// call the hooks are passed to.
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
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].value, 5);
    EXPECT_NEAR(pc::ms_from_cycles(markers[0].time - result.started), 510, 3);
    EXPECT_NEAR(pc::ms_from_cycles(result.ended - result.started), 1010, 3);
    m.machine.service();
    const auto out = m.drain();
    // One sample is 24 cycles, about 49,716 samples a second, so dividing by 24 turns the start
    // time into a sample index. The window runs from about 20 ms to 400 ms after the start, well
    // inside a tune of 1010 ms.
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
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].value, 1);
    EXPECT_EQ(markers[1].value, 2);
    EXPECT_EQ(markers[2].value, 3);
    // 2000 samples at 8000 Hz last 250 ms, so the first two markers fall at 250 and 500 ms. The
    // last block of 800 samples adds 100 ms, which puts the end at 600 ms.
    EXPECT_NEAR(pc::ms_from_cycles(markers[0].time), 250, 1);
    EXPECT_NEAR(pc::ms_from_cycles(markers[1].time), 500, 1);
    // Exact, unlike the checks around it: the last marker and the end of the voice are one moment,
    // so they must carry the same time.
    EXPECT_EQ(markers[2].time, result.ended - result.started);
    EXPECT_NEAR(pc::ms_from_cycles(result.ended - result.started), 600, 1);
}

TEST(Player, StopsWhenAskedTo) {
    CardMachine m;
    // 40,000 samples at 8000 Hz are 5 s of sound, so an end before 200 ms can only come from the
    // hook.
    const auto path = sound_test::write_temp("long.voc", sound_test::voc_file({sound_test::pcm8_sine(40000, 440, 8000)}, 8000));
    sbplay::PlayHooks hooks;
    int asked = 0;
    // Says yes 99 times and no at the 100th call.
    hooks.keep_going = [&asked] { return ++asked < 100; };
    const auto result = sbplay::play_file(path.string(), hooks);
    // Being stopped is not an error: ok stays true and interrupted tells the two endings apart.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.interrupted);
    EXPECT_LT(pc::ms_from_cycles(result.ended - result.started), 200);
}

TEST(Player, RefusesWhatItCannotPlay) {
    std::vector<uint8_t> huge = sound_test::short_tune();
    // One byte over the limit, the smallest size that must be refused; the added bytes are zeros.
    huge.resize(sbplay::kMaxMusicBytes + 1);
    std::vector<uint8_t> no_ticks = sound_test::short_tune();
    // Bytes 0x0C and 0x0D hold the ticks per second, low byte first. Zero would leave nothing to
    // divide the timer's clock by.
    no_ticks[0x0C] = no_ticks[0x0D] = 0;
    // The intro's rule: a divisor that does not fit 16 bits is refused, not stretched.
    std::vector<uint8_t> too_slow = sound_test::short_tune();
    // 1,193,180 / 18 is 66,287, more than the 65,535 that 16 bits can hold. At 19 the divisor is
    // 62,798 and fits.
    too_slow[0x0C] = 18;
    too_slow[0x0D] = 0;
    std::vector<uint8_t> far_music = sound_test::short_tune();
    // The offset of the music, low byte first, becomes 0xFFF0, far beyond the end of this short
    // tune.
    far_music[0x08] = 0xF0;
    far_music[0x09] = 0xFF;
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
        {"too_slow.cmf", too_slow, "18 ticks a second"},
        {"far_music.cmf", far_music, "damaged header"},
    };
    // The file's content decides what it is, not its name: empty.cmf is called neither kind in
    // spite of its ending, while six bytes that start with the CMF signature count as music that
    // is too short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so nothing a refused file left behind can affect the next
        // one.
        CardMachine m;
        const auto result = sbplay::play_file(sound_test::write_temp(c.name, c.bytes).string());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    }
    CardMachine m;
    EXPECT_NE(sbplay::play_file("/no/such/file.cmf").error.find("cannot open"), std::string::npos);
}

// The file named on the host, never one that a DOS would take it for.
TEST(Player, TheFileNamedIsExactlyTheHostFile) {
    CardMachine m;
    const auto path = sound_test::write_temp("exact.cmf", sound_test::short_tune());
    // DOS ignores case in names, so a lookup by its rules would find exact.cmf under both of
    // these. The check needs a host file system that tells case apart.
    for (const char* other : {"EXACT.CMF", "Exact.cmf"}) {
        const auto result = sbplay::play_file((path.parent_path() / other).string());
        EXPECT_FALSE(result.ok) << other;
        EXPECT_NE(result.error.find("cannot open"), std::string::npos) << result.error;
    }
    // A backslash separates folders in DOS but is an ordinary character in a Linux file name, so
    // the name is refused with a message that quotes the character.
    const auto refused = sbplay::play_file((path.parent_path() / "a\\exact.cmf").string());
    EXPECT_NE(refused.error.find("'\\'"), std::string::npos) << refused.error;
    // Leaves the folder and enters it again through \"..\", which still names the same host file
    // and so must play.
    const auto by_a_longer_way = sbplay::play_file((path.parent_path() / ".." / path.parent_path().filename() / "exact.cmf").string());
    EXPECT_TRUE(by_a_longer_way.ok) << by_a_longer_way.error;
}

TEST(Player, ADamagedVoicePlaysAsFarAsItGoesAndSaysSo) {
    CardMachine m;
    auto voc = sound_test::voc_file({sound_test::pcm8_sine(8000, 440, 8000)}, 8000);
    voc.resize(voc.size() / 2);  // the block's length now runs past the end of the file
    const auto result = sbplay::play_file(sound_test::write_temp("cut.voc", voc).string());
    // Damage of this kind is a warning, not an error: the play counts as done and the text goes
    // into warning.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.warning.empty());
}

TEST(Player, EveryMarkerIsReportedAlikeInARowAndOnTheLastTick) {
    CardMachine m;
    // 7 twice on one tick, 7 again a tick later, and 9 on the tick the music ends.
    const auto tune = sound_test::cmf_file({
        0x00, 0xC0, 0x00, 0x00, 0x90, 0x45, 0x7F,  // tick 1
        0x30, 0xB0, 0x66, 0x07, 0x00, 0x66, 0x07,  // tick 49: 7, 7 (running status)
        0x01, 0x66, 0x07,                          // 50: 7
        0x30, 0x66, 0x09, 0x00, 0xFF, 0x2F, 0x00,  // 98: 9 and the end
    });
    std::vector<Marker> markers;
    const auto result = sbplay::play_file(sound_test::write_temp("alike.cmf", tune).string(), recording(markers));
    ASSERT_TRUE(result.ok) << result.error;
    // Whole-number division, as for a timer's divisor: 1,193,180 / 96 gives 12,428 cycles a tick.
    const pc::Cycles tick = 1'193'180 / 96;
    ASSERT_EQ(markers.size(), 4u);
    // The deltas add up: 1 + 0x30 is 49, one more is 50, and another 0x30 is 98. Equal values in a
    // row must give separate reports, which looking only for a changed value would miss.
    const std::pair<pc::Cycles, uint16_t> expected[] = {{49 * tick, 7}, {49 * tick, 7}, {50 * tick, 7}, {98 * tick, 9}};
    for (std::size_t i = 0; i < 4; ++i) {
        // The ticks count from the play call, a few cycles after the start.
        EXPECT_NEAR(static_cast<double>(markers[i].time), static_cast<double>(expected[i].first), 100) << i;
        EXPECT_EQ(markers[i].value, expected[i].second) << i;
    }
    EXPECT_EQ(result.ended - result.started, markers[3].time);

    // A voice: the same marker after two blocks in a row.
    CardMachine v;
    const auto one = sound_test::pcm8_sine(800, 440, 8000);
    auto voc = sound_test::voc_file({one}, 8000);
    // Takes off the terminator so that more blocks can follow; a single one goes back on after the
    // loop.
    voc.pop_back();
    for (int i = 0; i < 2; ++i) {
        // Type 4, a length of 2 in three bytes, then the value 3 in two bytes, low byte first.
        for (const uint8_t b : {4, 2, 0, 0, 3, 0}) voc.push_back(b);  // marker 3
        const auto again = sound_test::voc_file({one}, 8000);
        // Copies the sound block alone: the first 26 bytes are the file header and the last byte
        // is the terminator. The voice becomes sound, marker, sound, marker, sound.
        voc.insert(voc.end(), again.begin() + 26, again.end() - 1);
    }
    voc.push_back(0);
    markers.clear();
    ASSERT_TRUE(sbplay::play_file(sound_test::write_temp("alike.voc", voc).string(), recording(markers)).ok);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].value, 3);
    EXPECT_EQ(markers[1].value, 3);
    // One block of 800 samples at 8000 Hz lies between the two markers, hence 100 ms.
    EXPECT_NEAR(pc::ms_from_cycles(markers[1].time - markers[0].time), 100, 1);
}

TEST(Player, MusicThatIsCutShortEndsWhereItsFileDoes) {
    CardMachine m;
    // What lies in memory after the image: a long note every second, for an hour.
    pc::Dos& dos = m.machine.dos();
    // 0x1000 paragraphs of 16 bytes are 64 KiB, filled below with 16,384 events of four bytes. The
    // delta 0x60 is 96 ticks, one second.
    const auto junk = dos.allocate(0x1000);
    ASSERT_TRUE(junk.ok());
    for (uint32_t at = 0; at + 4 <= 0x10000; at += 4) {
        const uint8_t event[] = {0x60, 0x90, 0x40, 0x7F};
        for (uint32_t i = 0; i < 4; ++i) m.machine.memory().write8(pc::LinearAddress{junk.value * 16u + at + i}, event[i]);
    }
    // The block has to be given back before the play, so that the player's own memory can come
    // from the part just filled. Reading past the image would then find valid notes and play on.
    ASSERT_EQ(dos.free(junk.value), pc::DosError::None);
    auto tune = sound_test::short_tune();
    tune.resize(tune.size() - 4);  // no last delta, no end event: the file ends with the marker
    std::vector<Marker> markers;
    const auto result = sbplay::play_file(sound_test::write_temp("cut.cmf", tune).string(), recording(markers));
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(result.ended - result.started, markers[0].time) << "the music ends on the tick of its last event";
}

TEST(Player, WithoutACardNothingPlays) {
    CardMachine m(pc::SoundCardConfig{.present = false});
    // The same tune plays to its end when a card is there, so the missing card is the only cause
    // for a refusal.
    const auto result = sbplay::play_file(sound_test::write_temp("tune.cmf", sound_test::short_tune()).string());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no Sound Blaster"), std::string::npos) << result.error;
}

}  // namespace

// ---- sbplay as a user runs it -------------------------------------------------


namespace {

namespace fs = std::filesystem;

// One VOC block: its type and its fields.
std::vector<uint8_t> voc_block(uint8_t type, const std::vector<uint8_t>& fields) {
    std::vector<uint8_t> b(4 + fields.size());
    b[0] = type;
    // The length covers the fields alone, not these four bytes, and is stored low byte first in 24
    // bits: 300 bytes give 2C 01 00.
    for (int i = 0; i < 3; ++i) b[1 + i] = static_cast<uint8_t>(fields.size() >> (8 * i));
    std::copy(fields.begin(), fields.end(), b.begin() + 4);
    return b;
}
std::vector<uint8_t> pcm_block(const std::vector<uint8_t>& samples, uint32_t rate) {
    // The rate is stored as 256 minus the microseconds per sample: 8000 Hz gives 256 - 125 = 131.
    // A rate of 0 would divide by zero, and one below 3,892 would no longer fit the byte. The 0
    // after it marks plain 8-bit samples.
    std::vector<uint8_t> fields{static_cast<uint8_t>(256 - 1'000'000 / rate), 0};
    fields.insert(fields.end(), samples.begin(), samples.end());
    return voc_block(1, fields);
}
std::vector<uint8_t> repeat_block(uint16_t count) {
    return voc_block(6, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
}
// The header, the blocks, the terminator.
std::vector<uint8_t> voc_of(const std::vector<std::vector<uint8_t>>& blocks) {
    // A voice without blocks is just the header and the terminator; dropping the terminator leaves
    // the header to build on.
    std::vector<uint8_t> f = sound_test::voc_file({}, 8000);
    f.pop_back();
    for (const auto& b : blocks) f.insert(f.end(), b.begin(), b.end());
    f.push_back(0);
    return f;
}

struct Wav {
    uint32_t rate = 0;
    uint64_t samples = 0;
    double seconds() const { return rate ? static_cast<double>(samples) / rate : 0; }
};
// The header of a 16-bit mono WAV and how many samples its file holds.
Wav read_wav(const fs::path& path) {
    const std::string bytes = testproc::read_file(path.string());
    Wav w;
    // A file too short for a header gives a rate and length of zero, which then fails the caller's
    // comparison instead of reading out of bounds.
    if (bytes.size() < 44) return w;
    auto u32 = [&](std::size_t at) { return test_support::le32(bytes, at); };
    w.rate = u32(24);
    // The field at 40 counts bytes, and a 16-bit mono sample takes two.
    w.samples = u32(40) / 2;
    EXPECT_EQ(w.samples, (bytes.size() - 44) / 2) << "the header says what the file holds";
    return w;
}

// Runs the program in a folder of its own. GoogleTest builds a new fixture for each test, so files
// written by one test are not seen by another, but runs within a test share them.
class Sbplay : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return dir_.write(name, bytes).string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // sbplay to its end; one that has not ended after a minute is killed (status -1).
    testproc::Result sbplay(std::vector<std::string> args) {
        // Cases write their outputs again and again: -y (manners_test.cpp holds it).
        args.insert(args.begin(), {SBPLAY_PATH, "-y"});
        const std::string out = path("stdout"), err = path("stderr");
        testproc::Result r;
        const pid_t pid = testproc::start(args, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}}, out, err);
        r.status = testproc::wait_for(pid, 60'000);
        if (r.status == -1) {
            // After the kill the child is waited for, so it is gone before its output files are
            // read and leaves no zombie behind.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        r.out = testproc::read_file(out);
        r.err = testproc::read_file(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    test_support::TempDir dir_{"sbplay_test"};
};

TEST_F(Sbplay, ARefusedFileLeavesNoOutputAndNeverCrashes) {
    std::vector<uint8_t> no_ticks = sound_test::short_tune();
    no_ticks[0x0C] = no_ticks[0x0D] = 0;
    // A voice in a packing no card plays: refused after the card's probes ran.
    const auto unplayable = voc_of({voc_block(1, {0x9C, 7, 0x80, 0x80, 0x80})});
    for (const auto& [name, bytes] : {std::pair{"no_ticks.cmf", no_ticks}, std::pair{"packing.voc", unplayable}}) {
        SCOPED_TRACE(name);
        const std::string in = write(name, bytes);
        // Repeated because a crash that depends on what memory happens to hold need not show in a
        // single run.
        for (int run = 0; run < 8; ++run) {
            const auto r = sbplay({in, "--wav", path("out.wav"), "--vgm", path("out.vgm")});
            ASSERT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("sbplay: " + in), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path("out.wav")));
            EXPECT_FALSE(fs::exists(path("out.vgm")));
        }
    }
    // What was there before stays as it was.
    write("out.wav", {1, 2, 3});
    // Uses the no_ticks.cmf that the loop above wrote.
    EXPECT_EQ(sbplay({path("no_ticks.cmf"), "--wav", path("out.wav")}).status, 1);
    EXPECT_EQ(fs::file_size(path("out.wav")), 3u);
}

// sox's count of a file's samples and its rate.
std::pair<double, double> sox_length(const std::string& file) {
    // sox writes its stat report to standard error, which is why both searches read r.err.
    const auto r = testproc::run({"sox", file, "-n", "stat"});
    std::smatch samples, seconds;
    EXPECT_TRUE(std::regex_search(r.err, samples, std::regex("Samples read: +([0-9]+)"))) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, seconds, std::regex("Length \\(seconds\\): +([0-9.]+)"))) << r.err;
    // If a pattern was not found, its group is empty and std::stod throws, so the test fails here
    // rather than going on with a made-up length.
    const double n = std::stod(samples[1]);
    return {n, n / std::stod(seconds[1])};
}

TEST_F(Sbplay, AVoiceRendersToItsLastSampleAndMusicKeepsItsRelease) {
    if (testproc::find_program("sox").empty()) GTEST_SKIP() << "sox is the reference (scripts/deps.sh --test)";
    // Voices of one rate, against sox's count of their samples.
    for (const uint32_t rate : {8000u, 10000u, 22222u}) {
        SCOPED_TRACE(rate);
        const std::string voc = write("one.voc", sound_test::voc_file({sound_test::pcm8_sine(3001, 300, rate),
                                                                      sound_test::pcm8_sine(777, 500, rate)},
                                                                     rate));
        const auto r = sbplay({voc, "--wav", path("one.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto [samples, sox_rate] = sox_length(voc);
        EXPECT_EQ(samples, 3001 + 777);
        const Wav wav = read_wav(path("one.wav"));
        EXPECT_EQ(wav.rate, pc::kOplHz);
        // The WAV has another rate than the voice, so lengths are compared in seconds, to within
        // one sample of the voice: 3778 samples at 8000 Hz are 0.47225 s.
        EXPECT_NEAR(wav.seconds(), samples / sox_rate, 1.0 / sox_rate);
    }
    // Two rates, a silence between them, and a marker after the last block.
    const uint8_t tc11111 = 256 - 90;
    const std::string voc = write("voice.voc", voc_of({
        pcm_block(sound_test::pcm8_sine(3001, 440, 8000), 8000),
        voc_block(3, {0xE7, 0x03, tc11111}),  // 1000 samples
        pcm_block(sound_test::pcm8_sine(5003, 440, 11111), 11111),
        voc_block(4, {9, 0}),
    }));
    const auto r = sbplay({voc, "--wav", path("voice.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const double rate11111 = 1e6 / 90;
    // The 6003 are 1000 samples of silence and 5003 of sound at 1,000,000 / 90 Hz. With 3001 /
    // 8000 s before them the whole is about 0.9154 s; the marker adds no time.
    EXPECT_NEAR(read_wav(path("voice.wav")).seconds(), 3001 / 8000.0 + 6003 / rate11111, 1.0 / rate11111);
    EXPECT_NE(r.out.find("marker 9"), std::string::npos) << r.out;

    // A tune of 1.01 s keeps 0.3 s of release after it, from the machine's start.
    ASSERT_EQ(sbplay({write("tune.cmf", sound_test::short_tune()), "--wav", path("tune.wav")}).status, 0);
    EXPECT_NEAR(read_wav(path("tune.wav")).seconds(), 1.01 + 0.3, 0.01);
    const auto help = sbplay({"--help"});
    EXPECT_NE(help.out.find("0.3 s after the music"), std::string::npos) << help.out;
}

TEST_F(Sbplay, AVoiceThatRepeatsForEverRendersOnePassOrAsLongAsAsked) {
    const std::string voc = write("endless.voc", voc_of({
        pcm_block(sound_test::pcm8_sine(2000, 440, 8000), 8000),
        repeat_block(0xFFFF),
        pcm_block(sound_test::pcm8_sine(4000, 660, 8000), 8000),
        voc_block(7, {}),
    }));
    const auto once = sbplay({voc, "--wav", path("once.wav")});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_NE(once.err.find("repeats for ever"), std::string::npos) << once.err;
    // One pass is the 2000 samples before the loop and the 4000 inside it, once: 0.75 s.
    EXPECT_NEAR(read_wav(path("once.wav")).seconds(), 6000 / 8000.0, 1.0 / 8000);

    const auto bounded = sbplay({voc, "--wav", path("long.wav"), "--max-seconds", "3.5"});
    ASSERT_EQ(bounded.status, 0) << bounded.err;
    EXPECT_NE(bounded.err.find("stopped after 3.5 s"), std::string::npos) << bounded.err;
    // After the first 0.25 s the loop takes 0.5 s a turn, so 3.5 s falls halfway through the
    // seventh turn. The limit must cut there, not at the end of a pass.
    EXPECT_NEAR(read_wav(path("long.wav")).seconds(), 3.5, 1.0 / pc::kOplHz);

    // Music of 163 days: one delay of 2^28 ticks at 19 a second.
    std::vector<uint8_t> days = sound_test::cmf_file({0x00, 0x90, 0x45, 0x7F, 0x81, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00});
    // 19 is the lowest whole rate whose divisor still fits 16 bits, so this slow music is
    // accepted.
    days[0x0C] = 19;
    const auto music = sbplay({write("days.cmf", days), "--wav", path("days.wav"), "--max-seconds", "2"});
    ASSERT_EQ(music.status, 0) << music.err;
    EXPECT_NE(music.err.find("stopped after 2 s"), std::string::npos) << music.err;
    EXPECT_NEAR(read_wav(path("days.wav")).seconds(), 2.0, 0.01);
}

TEST_F(Sbplay, WhatIsNotAFileIsRefusedAtOnce) {
    // Opening a FIFO for reading normally waits for a writer, and none comes here. The program has
    // to recognise it without getting stuck, or the one-minute guard ends the run with -1.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    const struct {
        std::string file;
        const char* says;
    } cases[] = {
        {path("fifo"), "FIFO"},
        {path("folder"), "folder"},
        {"/dev/zero", "device"},
        {path("missing.cmf"), std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = sbplay({c.file, "--wav", path("out.wav")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("sbplay: cannot open " + c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
}

TEST_F(Sbplay, AWavThatCannotBeWrittenStopsTheRunWithTheReason) {
    const std::string voc = write("endless.voc", voc_of({repeat_block(0xFFFF), pcm_block(sound_test::pcm8_sine(4000, 660, 8000), 8000),
                                                         voc_block(7, {})}));
    // Opening /dev/full works but writing to it fails with ENOSPC, so the error turns up only once
    // the render is under way.
    fs::create_symlink("/dev/full", dir_ / "full.wav");
    // A day of machine time would take far longer than the hang guard to render.
    const auto r = sbplay({voc, "--wav", path("full.wav"), "--max-seconds", "86400"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sbplay: cannot write " + path("full.wav") + ": " + std::strerror(ENOSPC)), std::string::npos)
        << r.err;
    // The link must still be a link: neither removed nor replaced by a finished file.
    EXPECT_EQ(fs::read_symlink(dir_ / "full.wav"), "/dev/full");

    const auto no_folder = sbplay({voc, "--wav", path("none/out.wav")});
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_NE(no_folder.err.find(std::strerror(ENOENT)), std::string::npos) << no_folder.err;
}

// What a terminal shows of text written to it: carriage returns, erase to the end
// of the line.
std::vector<std::string> screen_lines(const std::string& text) {
    // Starts with one empty line so that back() is valid; even an empty text therefore gives one
    // line.
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bound anew for each character, because emplace_back below can move the strings and leave
        // this reference dangling.
        std::string& line = lines.back();
        if (text[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (text[i] == '\r') {
            // A carriage return erases nothing: \"abc\", a return and \"X\" leave \"Xbc\".
            column = 0;
        } else if (text.compare(i, 3, "\033[K") == 0) {
            // column never passes the line's length, so this can only shorten the line. The loop's
            // own step covers the third byte of the sequence.
            line.resize(column);
            i += 2;
        } else {
            if (column < line.size()) {
                line[column] = text[i];
            } else {
                line += text[i];
            }
            ++column;
        }
    }
    return lines;
}

TEST_F(Sbplay, OnATerminalMarkerLinesAndTheProgressLineKeepApart) {
    // 3 s of music with its title and composer, markers at 1 s and 2 s.
    std::vector<uint8_t> tune = sound_test::cmf_file({
        0x00, 0xC0, 0x00, 0x00, 0x90, 0x45, 0x7F,  //
        0x60, 0xB0, 0x66, 0x01,                    // 1 s: marker 1
        0x60, 0xB0, 0x66, 0x02,                    // 2 s: marker 2
        0x60, 0x80, 0x45, 0x00, 0x00, 0xFF, 0x2F, 0x00,
    });
    const std::string title = "A Tune";
    const std::string composer = "Some One";
    // Taken before the strings are added, since it is the offset where the title will begin.
    const auto at = static_cast<uint16_t>(tune.size());
    tune.insert(tune.end(), title.begin(), title.end());
    tune.push_back(0);
    tune.insert(tune.end(), composer.begin(), composer.end());
    tune.push_back(0);
    test_support::poke16(tune, 0x0E, at);
    // The title's 6 characters and its closing zero put the composer 7 bytes after the title.
    test_support::poke16(tune, 0x10, static_cast<uint16_t>(at + title.size() + 1));
    const std::string file = write("tune.cmf", tune);
    const std::string wav = path("tune.wav");

    int terminal = -1;
    // The fixture's sbplay() sends output to files, so the program is started here on a
    // pseudo-terminal instead. The paths are made before the fork, which leaves the child nothing
    // to do but exec.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(SBPLAY_PATH, SBPLAY_PATH, file.c_str(), "--wav", wav.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit ends the child without running the test program's own
        // exit handlers.
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        // The output is read to its end before waitpid: with nobody reading, a full terminal
        // buffer would block the child and both sides would wait for ever.
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            shown.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO once the child has gone
        }
    }
    close(terminal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << shown;

    int markers = 0;
    bool progress = false;
    for (const std::string& line : screen_lines(shown)) {
        if (line.find("marker") != std::string::npos) {
            ++markers;
            // rfind with position 0 matches only at the start of the line, so leftovers of a
            // progress line before the word are caught.
            EXPECT_EQ(line.rfind("marker", 0), 0u) << "a marker line runs into the progress line: " << line;
        }
        progress = progress || line.find("rendering") != std::string::npos;
    }
    EXPECT_EQ(markers, 2) << shown;
    // The progress line as the markers left it: redrawn, with the length, the title
    // and the composer.
    const std::string redrawn = "marker 2 at 0:02.010\r\n\r\033[Ksbplay: rendering 0:02/0:03";
    const std::size_t from = shown.find(redrawn);
    ASSERT_NE(from, std::string::npos) << shown;
    const std::size_t end = shown.find('\r', from + redrawn.size());
    // The rest of that redraw, up to the return that begins the next one.
    const std::string line = shown.substr(from + redrawn.size(), end - from - redrawn.size());
    EXPECT_TRUE(line.ends_with("  A Tune - Some One")) << line;
    EXPECT_FALSE(progress) << "the progress line is gone at the end";
}

}  // namespace
