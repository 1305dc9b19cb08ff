// The sbplay tool as a user runs it: what it refuses before it plays, and that what
// it renders is whole or not made.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/intro_sounds.h"
#include "tests/support/png_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

namespace {

namespace fs = std::filesystem;

class SbplayTool : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return temp_.write(name, bytes).string();
    }
    std::string write(const std::string& name, const std::string& text) {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    testproc::Result sbplay(std::vector<std::string> args, const testproc::Options& o = {}) {
        // Cases write their outputs again and again: -y (manners_test.cpp holds it).
        args.insert(args.begin(), {SBPLAY_PATH, "-y"});
        return testproc::run(args, o);
    }
    std::vector<fs::path> parts() const { return test_support::working_files(dir_); }
    // Starts sbplay rendering a tune of 163 days to out.wav; waits until its WAV,
    // made beside out.wav, is as ready asks. The bound only ends a test that would
    // otherwise wait for ever.
    pid_t start_rendering(const std::function<bool(const fs::path&)>& ready) {
        const std::string tune = write("endless.cmf", introtest::endless_tune());
        const pid_t pid = testproc::start({SBPLAY_PATH, "-y", tune, "--wav", path("out.wav"), "--max-seconds", "86400"}, {},
                                          path("stdout.txt"), path("stderr.txt"));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::vector<fs::path> made = parts();
            if (made.size() == 1 && ready(made[0])) return pid;
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the render did not start";
                return pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const test_support::TempDir temp_{"sbplay_tool"};
    const fs::path& dir_ = temp_.path();
};

// The piece is never replaced by what is rendered from it, by any of its names.
TEST_F(SbplayTool, AnOutputIsNeverThePiece) {
    const std::vector<uint8_t> tune = introtest::cmf_file(introtest::silent_music(0.2));
    const std::string piece = write("tune.cmf", tune);
    fs::create_hard_link(piece, dir_ / "hard.wav");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--wav", piece},
                                                 {"--wav", path("hard.wav")},
                                                 {"--wav", path("out.wav"), "--vgm", (dir_ / "." / "tune.cmf").string()}}) {
        std::vector<std::string> argv = {piece};
        argv.insert(argv.end(), args.begin(), args.end());
        const testproc::Result r = sbplay(argv);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
        EXPECT_EQ(testproc::read_file(piece), std::string(tune.begin(), tune.end())) << args.back();
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
}

// Two outputs that are one file, and one that cannot be made, are said before the
// piece is played: a day of machine time would take far longer than the test's
// bound to render.
TEST_F(SbplayTool, OutputsAreCheckedAndMadeBeforeThePlays) {
    const std::string tune = write("endless.cmf", introtest::endless_tune());
    const std::vector<std::string> day = {"--max-seconds", "86400"};
    const struct {
        std::vector<std::string> outputs;
        std::string says;
    } cases[] = {
        {{"--wav", path("o.wav"), "--vgm", path("o.wav")}, "--wav and --vgm name one file"},
        {{"--wav", path("o.wav"), "--vgm", (dir_ / "." / "o.wav").string()}, "--wav and --vgm name one file"},
        {{"--wav", path("o.wav"), "--vgm", path("none/a.vgm")}, path("none/a.vgm") + ": " + std::strerror(ENOENT)},
        {{"--vgm", path("none/a.vgm"), "--wav", path("o.wav")}, path("none/a.vgm") + ": " + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {tune};
        argv.insert(argv.end(), c.outputs.begin(), c.outputs.end());
        argv.insert(argv.end(), day.begin(), day.end());
        const testproc::Result r = sbplay(argv);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
    }
    EXPECT_EQ(parts(), std::vector<fs::path>{});
}

TEST_F(SbplayTool, AnInterruptedRenderLeavesTheFileThatWasThere) {
    write("out.wav", "old");
    const pid_t pid = start_rendering([](const fs::path& wav) {
        std::error_code ec;
        return fs::file_size(wav, ec) > 100'000;
    });
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(testproc::wait_for(pid, 60'000), 130);
    const std::string err = testproc::read_file(path("stderr.txt"));
    const std::string wav = path("out.wav");
    EXPECT_NE(err.find("sbplay: interrupted: " + wav + " is not made; the " + wav + " that was there is kept"),
              std::string::npos)
        << err;
    EXPECT_EQ(testproc::read_file(wav), "old");
    EXPECT_EQ(parts(), std::vector<fs::path>{});
}

// Killed outright, a render leaves its WAV beside its name with a header that
// counts the samples that are there, up to the last second or so: killed once the
// header has been brought up to date.
TEST_F(SbplayTool, AKilledRenderLeavesAHeaderThatCountsItsSamples) {
    const pid_t pid = start_rendering([](const fs::path& wav) {
        std::string head(44, '\0');
        std::ifstream(wav, std::ios::binary).read(head.data(), 44);
        return test_support::le32(head, 40) > 0;
    });
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    testproc::wait_for(pid, 60'000);
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    const std::vector<fs::path> made = parts();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].filename().string().starts_with("out.wav."));
    const std::string wav = testproc::read_file(made[0].string());
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_GT(test_support::le32(wav, 40), 0u);
    EXPECT_LE(test_support::le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(test_support::le32(wav, 4), test_support::le32(wav, 40) + 36);
}

// A disk that fills up mid-render: what was there stays.
TEST_F(SbplayTool, AFailedWriteLeavesTheFileThatWasThere) {
    write("out.wav", "old");
    testproc::Options small_disk;
    small_disk.file_size_limit = 100'000;
    const testproc::Result r =
        sbplay({write("voice.voc", introtest::voc_file(3)), "--wav", path("out.wav")}, small_disk);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path("out.wav") + ": " + std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_EQ(testproc::read_file(path("out.wav")), "old");
    EXPECT_EQ(parts(), std::vector<fs::path>{});
}

TEST_F(SbplayTool, MaxSecondsIsAFiniteNumberOfSeconds) {
    const std::string voice = write("voice.voc", introtest::voc_file(0.1));
    for (const char* s : {"nan", "inf", "-inf", "0", "-1", "1e10", "soon", ""}) {
        const testproc::Result r = sbplay({voice, "--wav", path("o.wav"), "--max-seconds", s});
        EXPECT_EQ(r.status, 2) << s;
        EXPECT_NE(r.err.find("S must be a number of seconds from 0.001 to 1000000000"), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 300u) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
}

// --card chooses the output stage: the bare samples differ from the 2.0's, which
// is the default; a name it does not know is a mistake on the command line.
TEST_F(SbplayTool, TheCardModelIsChosenByName) {
    const std::string voice = write("voice.voc", introtest::voc_file(0.1));
    const auto render = [&](const std::string& name, std::vector<std::string> card) {
        std::vector<std::string> args = {voice, "--wav", path(name)};
        args.insert(args.end(), card.begin(), card.end());
        EXPECT_EQ(sbplay(args).status, 0) << name;
        return test_support::read_text(path(name));
    };
    const std::string by_default = render("default.wav", {});
    EXPECT_EQ(render("sb2.wav", {"--card", "sb2"}), by_default);
    EXPECT_NE(render("none.wav", {"--card", "none"}), by_default);
    EXPECT_NE(render("sbpro.wav", {"--card", "sbpro"}), by_default);
    const testproc::Result r = sbplay({voice, "--wav", path("o.wav"), "--card", "sb16"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--card"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
}

// A marker's line that standard output does not take ends the run with the reason.
TEST_F(SbplayTool, StandardOutputThatFailsIsAFailure) {
    std::vector<uint8_t> square(4000, 0xE0);
    const std::string voice =
        write("marked.voc", test_support::VocFile().sound(256 - 125, 0, square).marker(7).sound(256 - 125, 0, square).end().bytes);
    const pid_t pid = testproc::start({SBPLAY_PATH, voice, "--wav", path("o.wav")}, {}, "/dev/full", path("err.txt"));
    EXPECT_EQ(testproc::wait_for(pid, 60'000), 1);
    const std::string err = testproc::read_file(path("err.txt"));
    EXPECT_NE(err.find("sbplay: standard output: " + std::string(std::strerror(ENOSPC))), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
}

// --labels: the markers as Audacity's label track, at their times in the
// rendering; --picture: its waveform and spectrogram with the markers across them
// at those times.
TEST_F(SbplayTool, MarkersAsLabelsAndOnThePicture) {
    std::vector<uint8_t> square(4000);  // 0.5 s at 8,000 Hz
    for (size_t i = 0; i < square.size(); ++i) square[i] = i / 10 % 2 ? 0xE0 : 0x20;
    const std::string voice = write("marked.voc", test_support::VocFile()
                                                      .sound(256 - 125, 0, square)
                                                      .marker(7)
                                                      .sound(256 - 125, 0, square)
                                                      .marker(9)
                                                      .sound(256 - 125, 0, square)
                                                      .end()
                                                      .bytes);
    const testproc::Result r = sbplay({voice, "--labels", path("labels.txt"), "--picture", path("sound.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string labels = testproc::read_file(path("labels.txt"));
    double t1 = 0, t2 = 0, u1 = 0, u2 = 0;
    int v1 = 0, v2 = 0;
    ASSERT_EQ(std::sscanf(labels.c_str(), "%lf\t%lf\tmarker %d\n%lf\t%lf\tmarker %d\n", &t1, &u1, &v1, &t2, &u2, &v2), 6)
        << labels;
    EXPECT_EQ(std::count(labels.begin(), labels.end(), '\n'), 2) << labels;
    EXPECT_EQ(v1, 7);
    EXPECT_EQ(v2, 9);
    EXPECT_NEAR(t1, 0.5, 0.002);
    EXPECT_NEAR(t2, 1.0, 0.002);
    EXPECT_EQ(t1, u1) << "a point, not a span";

    const testpng::Image png = testpng::read(path("sound.png"));
    ASSERT_EQ(png.error, "");
    // The waveform's columns (its light blue) and the markers' (amber, dotted down
    // both plots).
    auto column_has = [&](int x, uint8_t r0, uint8_t g0, uint8_t b0, int least) {
        int n = 0;
        for (int y = 0; y < png.height; ++y) {
            const uint8_t* p = &png.pixels[(size_t(y) * size_t(png.width) + size_t(x)) * 3];
            n += p[0] == r0 && p[1] == g0 && p[2] == b0;
        }
        return n >= least;
    };
    std::vector<int> wave, markers;
    for (int x = 0; x < png.width; ++x) {
        if (column_has(x, 120, 200, 255, 20)) wave.push_back(x);
        if (column_has(x, 255, 210, 60, 100)) markers.push_back(x);
    }
    ASSERT_FALSE(wave.empty());
    ASSERT_EQ(markers.size(), 2u);
    const double left = wave.front(), span = wave.back() + 1 - left;  // 1.5 s
    EXPECT_NEAR((markers[0] - left) / span, 1 / 3.0, 0.01);
    EXPECT_NEAR((markers[1] - left) / span, 2 / 3.0, 0.01);

    // Either is refused before the work where it cannot be made.
    const testproc::Result nowhere = sbplay({voice, "--labels", path("no/such/labels.txt")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos) << nowhere.err;
    const testproc::Result same = sbplay({voice, "--labels", path("x.txt"), "--picture", path("x.txt")});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("--picture and --labels name one file"), std::string::npos) << same.err;
}

}  // namespace
