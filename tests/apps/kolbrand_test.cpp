// The kolbrand launcher as a user runs it: its options, its exit statuses, and long
// host paths reaching the intro through a drive of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/anim/fixture.h"
#include "tests/apps/process.h"
#include "tests/intro/sound_fixtures.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class Kolbrand : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder whose path alone is longer than the intro's 63-character names.
        dir_ = temp_ / "a-folder-with-a-rather-long-name-for-a-dos-program-to-take-in";
        fs::create_directories(dir_);
        write("anim.fli", animtest::anim_file_of({animtest::pattern(1), animtest::pattern(2)},
                                                 animtest::ramp_colours(0), 2));
        write("music.cmf", introtest::cmf_file(introtest::silent_music(0.5)));
        write("voice.voc", introtest::voc_file(0.2));
    }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    testproc::Result kolbrand(std::vector<std::string> args) {
        args.insert(args.begin(), KOLBRAND_PATH);
        return testproc::run(args, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
    }

    const test_support::TempDir temp_{"kolbrand-launcher"};
    fs::path dir_;
};

TEST_F(Kolbrand, HelpAndVersionGoToStandardOutput) {
    const auto help = kolbrand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("ANIM MUSIC VOICE"), std::string::npos);
    EXPECT_NE(help.out.find("--record"), std::string::npos);
    const auto version = kolbrand({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kolbrand ", 0), 0u);
}

TEST_F(Kolbrand, LauncherErrorsExitWithStatus2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--irq", "9", "a", "b", "c"}, {"--adapter", "cga"},
             {"--scale", "0"}, {"--window", "--headless"},
             {"--record", "/proc/no/such/place", "a", "b", "c"}}) {
        const auto r = kolbrand(args);
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_FALSE(r.err.empty()) << args.front();
        EXPECT_TRUE(r.out.empty()) << args.front();
    }
}

TEST_F(Kolbrand, FewerThanThreeNamesGiveTheIntrosBanner) {
    const auto r = kolbrand({"--headless", "--no-card", "one.fli"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("The Vennstrom Presents: KOLBRAND TESSARI\n", 0), 0u);
    EXPECT_NE(r.out.find("To start type: KOLBRAND.EXE"), std::string::npos);
}

TEST_F(Kolbrand, LongHostPathsReachTheIntroAsShortDosPaths) {
    ASSERT_GT(path("voice.voc").size(), 63u);
    const fs::path rec = dir_ / "rec";
    const auto r = kolbrand({"--record", rec.string(), "--", path("anim.fli"), path("music.cmf"),
                             path("voice.voc")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string console = testproc::read_file((rec / "console.txt").string());
    // The whole run: credits, then the closing lines after the music and animation.
    EXPECT_NE(console.find("We'll be Back!\n"), std::string::npos);
    EXPECT_NE(console.find("Vennstrom!\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("error"), std::string::npos) << console;
    EXPECT_TRUE(fs::exists(rec / "audio.wav"));
    EXPECT_TRUE(fs::exists(rec / "timeline.tsv"));
    EXPECT_FALSE(fs::is_empty(rec / "frames"));
}

TEST_F(Kolbrand, AMissingFileOnALongPathIsNamedAsTheIntroSawIt) {
    const fs::path rec = dir_ / "rec";
    const auto r = kolbrand({"--record", rec.string(), path("anim.fli"), path("music.cmf"),
                             path("nothere.voc")});
    EXPECT_EQ(r.status, 0);
    const std::string console = testproc::read_file((rec / "console.txt").string());
    EXPECT_NE(console.find("Open F:nothere.voc file error\n"), std::string::npos) << console;
}

TEST_F(Kolbrand, TheProcessorClockSetsHowLongTheCreditsStayUp) {
    // When the animation's mode first comes, in the recording's timeline.
    const auto mode13_at = [&](const std::vector<std::string>& clock) {
        const fs::path rec = dir_ / "rec";
        fs::remove_all(rec);
        std::vector<std::string> args = {"--record", rec.string()};
        args.insert(args.end(), clock.begin(), clock.end());
        args.insert(args.end(), {path("anim.fli"), path("music.cmf"), path("voice.voc")});
        EXPECT_EQ(kolbrand(args).status, 0);
        const std::string timeline = testproc::read_file((rec / "timeline.tsv").string());
        const auto at = timeline.find("\t13\t");
        if (at == std::string::npos) return -1.0;
        return std::stod(timeline.substr(timeline.rfind('\n', at) + 1));
    };
    const double none = mode13_at({"--cpu-mhz", "0"});
    ASSERT_GT(none, 0);
    // 1,929,001 passes of 22 clocks: 1.286 s at 33 MHz, the default, 0.643 s at 66.
    EXPECT_NEAR(mode13_at({}) - none, 1286.0, 0.1);
    EXPECT_NEAR(mode13_at({"--cpu-mhz", "66"}) - none, 643.0, 0.1);
    EXPECT_NE(kolbrand({"--help"}).out.find("--cpu-mhz"), std::string::npos);
}

// Names that DOS reads as the host does reach the intro as they are, and name
// exactly the host file: not one that differs in case.
TEST_F(Kolbrand, ANameIsExactlyTheHostFileAndReachesTheIntroAsTyped) {
    // A short name: relative to the current directory, which the intro shares.
    const test_support::TempDir short_dir("kb");
    fs::copy_file(dir_ / "music.cmf", short_dir / "music.cmf");
    const std::string other_case =
        fs::weakly_canonical(short_dir / "MUSIC.CMF").lexically_relative(fs::current_path()).string();
    if (other_case.size() > 63) GTEST_SKIP() << other_case << " is longer than the intro's names";
    const fs::path rec = dir_ / "rec";
    const auto r = kolbrand({"--record", rec.string(), path("anim.fli"), other_case, path("voice.voc")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string console = testproc::read_file((rec / "console.txt").string());
    EXPECT_NE(console.find("Error in openning " + other_case + "."), std::string::npos) << console;

    // A name DOS cannot carry is refused before anything runs.
    const std::string backslash = (short_dir / "a\\music.cmf").string();
    const auto refused = kolbrand({"--record", (dir_ / "rec2").string(), path("anim.fli"), backslash, path("voice.voc")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(backslash + ": DOS cannot name"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "rec2"));
}

}  // namespace
