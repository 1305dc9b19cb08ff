// The kolbrand launcher as a user runs it: its options, its exit statuses, long
// host paths reaching the intro through a drive of their own, and recordings that
// are stopped, cut short or cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/fli_builder.h"
#include "tests/support/intro_sounds.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::size_t count_lines_starting(const std::string& text, const std::string& start) {
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

class Kolbrand : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder whose path alone is longer than the intro's 63-character names.
        dir_ = temp_ / "a-folder-with-a-rather-long-name-for-a-dos-program-to-take-in";
        fs::create_directories(dir_);
        write("anim.fli", test_support::anim_file_of({test_support::pattern(1), test_support::pattern(2)},
                                                     test_support::ramp_colours(0), 2));
        write("music.cmf", introtest::cmf_file(introtest::silent_music(0.5)));
        write("voice.voc", introtest::voc_file(0.2));
    }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) { test_support::write_bytes(dir_ / name, bytes); }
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
    // One usage line, with the three names.
    EXPECT_EQ(count_lines_starting(help.out, "Usage:"), 1u) << help.out;
    EXPECT_EQ(help.out.rfind("Usage: kolbrand [OPTIONS] [--] ANIM MUSIC VOICE\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--demo"), std::string::npos);
    EXPECT_NE(help.out.find("--record"), std::string::npos);
    const auto version = kolbrand({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kolbrand ", 0), 0u);
}

TEST_F(Kolbrand, LauncherErrorsExitWithStatus2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--irq", "9", "a", "b", "c"}, {"--adapter", "cga"},
             {"--scale", "0"}, {"--window", "--headless"}, {"--card", "sb16", "a", "b", "c"}}) {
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
    // The three names' folder is one drive, reached from its root.
    EXPECT_NE(console.find("Open D:\\nothere.voc file error\n"), std::string::npos) << console;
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

// What reaches the intro other than the user meant gets one line on standard error
// before it runs; the intro runs as it always has.
TEST_F(Kolbrand, WhatTheIntroGetsOtherThanMeantIsSaidAndTheIntroRunsAsEver) {
    const fs::path rec = dir_ / "rec";
    const auto console_of = [&](const std::vector<std::string>& names, std::string& err) {
        fs::remove_all(rec);
        std::vector<std::string> args = {"--cpu-mhz", "0", "--record", rec.string(), "--max-seconds", "1"};
        args.insert(args.end(), names.begin(), names.end());
        const auto r = kolbrand(args);
        EXPECT_EQ(r.status, 0) << r.err;
        err = r.err;
        return testproc::read_file((rec / "console.txt").string());
    };
    std::string err;
    const std::string plain = console_of({path("anim.fli"), path("music.cmf"), path("voice.voc")}, err);
    const std::size_t plain_lines = count_lines_starting(err, "kolbrand: ");
    ASSERT_NE(plain.find("KOLBRAND TESSARI"), std::string::npos);

    // An option after the three names is a word of the intro's command line.
    const std::string after = console_of({path("anim.fli"), path("music.cmf"), path("voice.voc"), "--headless"}, err);
    EXPECT_EQ(after, plain);
    EXPECT_EQ(count_lines_starting(err, "kolbrand: "), plain_lines + 1) << err;
    EXPECT_EQ(err.rfind("kolbrand: --headless after the three names is a word of the intro's command line, not an option", 0),
              0u) << err;

    // A file whose own name does not fit the intro's 63 characters on any drive: the
    // intro refuses it with its banner, as ever.
    const std::string long_leaf = std::string(64, 'm') + ".cmf";
    fs::copy_file(dir_ / "music.cmf", dir_ / long_leaf);
    const std::string refused = console_of({path("anim.fli"), path(long_leaf), path("voice.voc")}, err);
    EXPECT_NE(refused.find("To start type: KOLBRAND.EXE"), std::string::npos) << refused;
    EXPECT_EQ(err.rfind("kolbrand: " + path(long_leaf) + ": the file's own name is longer than the intro's 63 characters", 0),
              0u) << err;
}

// The card model is the output stage alone: what the intro does is the same
// through any, and its sound is the 2.0's unless another is asked for.
TEST_F(Kolbrand, TheCardModelChangesTheSoundAlone) {
    const auto record = [&](const std::string& name, std::vector<std::string> card) {
        const fs::path rec = dir_ / name;
        std::vector<std::string> args = {"--demo", "--cpu-mhz", "0", "--record", rec.string(), "--max-seconds", "4"};
        args.insert(args.end(), card.begin(), card.end());
        const auto r = kolbrand(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::pair{testproc::read_file((rec / "audio.wav").string()),
                         testproc::read_file((rec / "timeline.tsv").string())};
    };
    const auto by_default = record("default", {});
    const auto sb2 = record("sb2", {"--card", "sb2"});
    const auto none = record("none", {"--card", "none"});
    EXPECT_EQ(sb2, by_default);
    EXPECT_EQ(none.second, by_default.second);
    EXPECT_EQ(none.first.size(), by_default.first.size());
    EXPECT_NE(none.first, by_default.first);
}

TEST_F(Kolbrand, DemoRunsTheDemoFilesAndTakesTheOtherOptions) {
    const fs::path rec = dir_ / "rec";
    const auto r = kolbrand({"--demo", "--no-card", "--record", rec.string(), "--max-seconds", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string console = testproc::read_file((rec / "console.txt").string());
    EXPECT_NE(console.find("KOLBRAND TESSARI"), std::string::npos) << console;
    EXPECT_NE(console.find("Sound Blaster card not found"), std::string::npos) << console;  // --no-card held
    const auto names = kolbrand({"--demo", path("anim.fli"), path("music.cmf"), path("voice.voc")});
    EXPECT_EQ(names.status, 2);
    EXPECT_NE(names.err.find("--demo takes no names"), std::string::npos) << names.err;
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

    // A name DOS cannot carry is refused before anything runs: the file cannot be
    // opened, which is a failure, not a mistake in the command line.
    const std::string backslash = (short_dir / "a\\music.cmf").string();
    const auto refused = kolbrand({"--record", (dir_ / "rec2").string(), path("anim.fli"), backslash, path("voice.voc")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(backslash + ": DOS cannot name"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "rec2"));
}

// --- recordings that do not run to their end

using test_support::le32;

std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// A timeline of whole lines, as far as it goes.
void expect_whole_timeline(const fs::path& rec) {
    const std::string timeline = testproc::read_file((rec / "timeline.tsv").string());
    ASSERT_FALSE(timeline.empty());
    EXPECT_EQ(timeline.rfind("time_ms\tmode\tframe\tmusic_status\tvoice_status\n", 0), 0u);
    EXPECT_EQ(timeline.back(), '\n');
    std::istringstream lines(timeline);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(count_of(line, "\t"), 4u) << line;
}

// Every picture in frames/ is a whole PNG; the number of them.
std::size_t expect_whole_pictures(const fs::path& rec) {
    const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    std::size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(rec / "frames")) {
        const std::string png = testproc::read_file(entry.path().string());
        EXPECT_TRUE(png.size() > 12 && png.compare(png.size() - 12, 12, iend) == 0) << entry.path();
        ++pictures;
    }
    return pictures;
}

// What a recording that was cut short must still be: a timeline of whole lines, a
// WAV whose header counts its data, whole pictures, and nothing half made.
void expect_whole_files(const fs::path& rec) {
    expect_whole_timeline(rec);
    const std::string wav = testproc::read_file((rec / "audio.wav").string());
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_GT(expect_whole_pictures(rec), 0u);
    EXPECT_EQ(test_support::working_files(rec), std::vector<fs::path>{});
}

// The video's frames against the pictures: each frame shows a picture taken at most
// one frame (1/70 s) before it, and a picture that stays up for two frames or more
// (after one that did too) is on a frame within one frame of its time.
void expect_video_at_machine_times(const fs::path& rec) {
    const auto probe = testproc::run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                      "packet=pts_time", "-of", "csv=p=0", (rec / "video.mp4").string()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::vector<double> frames;  // milliseconds
    std::istringstream in(probe.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) frames.push_back(std::stod(line) * 1000);
    }
    std::sort(frames.begin(), frames.end());
    std::vector<std::pair<double, std::string>> pictures;  // time (ms, whole), PNG bytes
    for (const auto& entry : fs::directory_iterator(rec / "frames")) {
        pictures.emplace_back(std::stod(entry.path().stem().string()),
                              testproc::read_file(entry.path().string()));
    }
    std::sort(pictures.begin(), pictures.end());
    ASSERT_GT(frames.size(), 2u);
    ASSERT_GT(pictures.size(), 2u);
    constexpr double kFrame = 1000.0 / 70;
    // The first frame may be the black before the first picture; the last repeats it.
    for (std::size_t j = 1; j + 1 < frames.size(); ++j) {
        const bool after_a_picture = std::any_of(pictures.begin(), pictures.end(), [&](const auto& p) {
            return p.first <= frames[j] + 0.01 && p.first > frames[j] - kFrame - 1;
        });
        EXPECT_TRUE(after_a_picture) << "frame at " << frames[j] << " ms";
    }
    std::size_t checked = 0;
    for (std::size_t i = 1; i + 1 < pictures.size(); ++i) {
        const double t = pictures[i].first;
        if (pictures[i + 1].first - t < 2 * kFrame + 1 || t - pictures[i - 1].first < 2 * kFrame + 1 ||
            pictures[i].second == pictures[i - 1].second) {
            continue;
        }
        ++checked;
        const bool shown = std::any_of(frames.begin(), frames.end(), [&](double f) {
            return f >= t - 0.01 && f <= t + 1 + kFrame;
        });
        EXPECT_TRUE(shown) << "picture at " << t << " ms";
    }
    EXPECT_GT(checked, 3u);
}

class KolbrandRecording : public Kolbrand {
protected:
    void SetUp() override {
        Kolbrand::SetUp();
        // Pictures that stay up for 5/70 s, on a tune that lasts 163 days.
        write("slow.fli", test_support::anim_file_of({test_support::pattern(1), test_support::pattern(2),
                                                      test_support::pattern(3)},
                                                     test_support::ramp_colours(0), 5));
        write("endless.cmf", introtest::endless_tune());
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            testproc::wait_for(pid_, 10'000);
        }
        Kolbrand::TearDown();
    }

    void start(const fs::path& rec) {
        pid_ = testproc::start({KOLBRAND_PATH, "--record", rec.string(), path("slow.fli"),
                                path("endless.cmf"), path("voice.voc")},
                               {{}, {"DISPLAY", "WAYLAND_DISPLAY"}}, path("out.txt"), path("err.txt"));
        ASSERT_GT(pid_, 0);
    }
    // Waits until the files the run has written so far show what ready looks for.
    // The bound is only there to end the test when they never do.
    bool wait_until(const fs::path& rec, const std::function<bool(const std::string&, const std::string&)>& ready) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < give_up) {
            if (ready(testproc::read_file((rec / "console.txt").string()),
                      testproc::read_file((rec / "timeline.tsv").string()))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The end of the run; its exit status.
    int end_with(int signal_number) {
        kill(pid_, signal_number);
        const int status = testproc::wait_for(pid_, 120'000);
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
};

// The animation has started: the credits are out and mode 13h is on.
bool animation_running(const std::string& console, const std::string& timeline) {
    return console.find("We'll be Back!\n") != std::string::npos &&
           timeline.find("\t13\t") != std::string::npos;
}

TEST_F(KolbrandRecording, AnInterruptedRecordingFinishesEveryFileItStarted) {
    const std::map<int, std::string> signals = {{SIGINT, "int"}, {SIGTERM, "term"}, {SIGHUP, "hup"}};
    for (const auto& [number, name] : signals) {
        const fs::path rec = dir_ / ("rec-" + name);
        start(rec);
        // A few of the animation's pictures, so that the video has some to show.
        ASSERT_TRUE(wait_until(rec, [](const std::string& console, const std::string& timeline) {
            return animation_running(console, timeline) && count_of(timeline, ".png\t") > 12;
        })) << name;
        EXPECT_EQ(end_with(number), 130) << name;
        const std::string err = testproc::read_file(path("err.txt"));
        EXPECT_NE(err.find("interrupted"), std::string::npos) << name << ": " << err;
        const std::string console = testproc::read_file((rec / "console.txt").string());
        EXPECT_NE(console.find("We'll be Back!\n"), std::string::npos) << name;
        EXPECT_EQ(console.find("Vennstrom!\n"), std::string::npos) << name;  // no closing lines
        expect_whole_files(rec);
        // No video, or a whole one.
        if (!testproc::find_program("ffmpeg").empty() && !testproc::find_program("ffprobe").empty()) {
            ASSERT_TRUE(fs::exists(rec / "video.mp4")) << name;
            expect_video_at_machine_times(rec);
        }
    }
}

TEST_F(KolbrandRecording, AKilledRecordingLeavesItsConsoleAndTimelineUpToTheLastSecond) {
    const fs::path rec = dir_ / "rec";
    start(rec);
    ASSERT_TRUE(wait_until(rec, animation_running));
    // The pictures go on changing: what the next second adds reaches the files.
    const std::size_t lines = count_of(testproc::read_file((rec / "timeline.tsv").string()), "\n");
    ASSERT_TRUE(wait_until(rec, [&](const std::string&, const std::string& timeline) {
        return count_of(timeline, "\n") > lines + 5;
    }));
    EXPECT_EQ(end_with(SIGKILL), 128 + SIGKILL);
    const std::string console = testproc::read_file((rec / "console.txt").string());
    EXPECT_NE(console.find("We'll be Back!\n"), std::string::npos);
    expect_whole_timeline(rec);
    // The WAV's header counts samples that are there.
    const std::string wav = testproc::read_file((rec / "audio.wav").string());
    ASSERT_GT(wav.size(), 44u);
    EXPECT_GT(le32(wav, 40), 0u);
    EXPECT_LE(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(le32(wav, 40) % 2, 0u);
}

TEST_F(KolbrandRecording, MaxSecondsEndsTheRunAtThatMachineTime) {
    const fs::path rec = dir_ / "rec";
    const auto r = kolbrand({"--record", rec.string(), "--max-seconds", "2.5", path("slow.fli"),
                             path("endless.cmf"), path("voice.voc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--max-seconds"), std::string::npos) << r.err;
    expect_whole_files(rec);
    // 2.5 s of audio, give or take one service of the machine.
    const std::string wav = testproc::read_file((rec / "audio.wav").string());
    const double samples = (static_cast<double>(wav.size()) - 44) / 2;
    EXPECT_GE(samples, 2.5 * 49'716);
    EXPECT_LE(samples, 2.5 * 49'716 + 50);
    const std::string timeline = testproc::read_file((rec / "timeline.tsv").string());
    const std::string last = timeline.substr(timeline.rfind('\n', timeline.size() - 2) + 1);
    EXPECT_LE(std::stod(last), 2501.0) << last;
    EXPECT_EQ(kolbrand({"--max-seconds", "2", "a", "b", "c"}).status, 2);
    for (const char* s : {"0", "soon", "nan", "inf", "-1", "1e10"}) {
        const auto refused = kolbrand({"--record", rec.string(), "--max-seconds", s, "a", "b", "c"});
        EXPECT_EQ(refused.status, 2) << s;
        EXPECT_NE(refused.err.find("S must be a number of seconds from 0.001 to 1000000000"), std::string::npos)
            << refused.err;
        EXPECT_LT(refused.err.size(), 300u) << refused.err;
    }
}

TEST_F(Kolbrand, RecorderFailuresExitWith1AndSayWhatFailed) {
    // A folder where the file goes: it cannot be made.
    for (const std::string file : {"console.txt", "timeline.tsv", "audio.wav"}) {
        const fs::path rec = dir_ / ("rec-" + file);
        fs::create_directories(rec / file);
        const auto r = kolbrand({"--record", rec.string(), path("anim.fli"), path("music.cmf"),
                                 path("voice.voc")});
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find(file + ": " + std::strerror(EISDIR)), std::string::npos) << r.err;
    }
    // An ffmpeg that fails: no video, and nothing half made.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "ffmpeg");
        script << "#!/bin/sh\necho 'ffmpeg: out of luck' >&2\nexit 1\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const fs::path rec = dir_ / "rec-video";
    const char* host_path = std::getenv("PATH");
    const auto r = testproc::run(
        {KOLBRAND_PATH, "--record", rec.string(), path("anim.fli"), path("music.cmf"), path("voice.voc")},
        {{"PATH=" + bin.string() + ":" + (host_path ? host_path : "/usr/bin:/bin")},
         {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ffmpeg could not make the video"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(rec / "video.mp4"));
    EXPECT_EQ(test_support::working_files(rec), std::vector<fs::path>{});
}

// A folder that is there but cannot be written: what cannot be made is named.
TEST_F(Kolbrand, AReadOnlyFolderSaysWhatCannotBeMade) {
    const fs::path rec = dir_ / "read-only";
    fs::create_directories(rec);
    if (mount("tmpfs", rec.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a read-only disk here: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{rec};
    const auto r = kolbrand({"--record", rec.string(), path("anim.fli"), path("music.cmf"), path("voice.voc")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kolbrand: cannot make " + (rec / "frames").string() + ": " + std::strerror(EROFS)),
              std::string::npos)
        << r.err;
}

TEST_F(Kolbrand, AFullDiskEndsTheRecordingWithTheReason) {
    const fs::path rec = dir_ / "small-disk";
    fs::create_directories(rec);
    if (mount("tmpfs", rec.c_str(), "tmpfs", 0, "size=200k") != 0) {
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{rec};
    // Noisy pictures, many more than 200 KB of them.
    write("noisy.fli", test_support::anim_file_of({test_support::pattern(1), test_support::pattern(2),
                                                   test_support::pattern(3)},
                                                  test_support::ramp_colours(0), 1));
    write("tune.cmf", introtest::cmf_file(introtest::silent_music(5)));
    const auto r = kolbrand({"--record", rec.string(), path("noisy.fli"), path("tune.cmf"), path("voice.voc")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(rec / "video.mp4"));
    expect_whole_pictures(rec);  // every picture that is there is whole
}

// --- the recording's folder is the recording's

// An input that is one of the recording's files, or lies among its pictures, is
// refused before anything is written.
TEST_F(Kolbrand, AnInputAmongTheRecordingsFilesIsRefused) {
    const fs::path rec = dir_ / "rec";
    fs::create_directories(rec / "frames");
    fs::copy_file(path("anim.fli"), rec / "console.txt");
    fs::copy_file(path("music.cmf"), rec / "timeline.tsv");
    fs::copy_file(path("voice.voc"), rec / "audio.wav");
    fs::copy_file(path("anim.fli"), rec / "frames" / "anim.fli");
    const std::string anim = testproc::read_file(path("anim.fli"));
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{(rec / "console.txt").string(), (rec / "timeline.tsv").string(),
                                   (rec / "audio.wav").string()},
          {(rec / "frames" / "anim.fli").string(), path("music.cmf"), path("voice.voc")}}) {
        std::vector<std::string> args = {"--record", rec.string()};
        args.insert(args.end(), names.begin(), names.end());
        const auto r = kolbrand(args);
        EXPECT_EQ(r.status, 1) << names[0];
        EXPECT_NE(r.err.find(names[0] + ": an input of the run is among the recording's files"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(testproc::read_file((rec / "console.txt").string()), anim);
    EXPECT_EQ(testproc::read_file((rec / "frames" / "anim.fli").string()), anim);
    EXPECT_EQ(testproc::read_file((rec / "audio.wav").string()), testproc::read_file(path("voice.voc")));
}

TEST_F(KolbrandRecording, ASecondRecordingIntoTheFolderIsRefusedWhileOneRuns) {
    const fs::path rec = dir_ / "rec";
    start(rec);
    ASSERT_TRUE(wait_until(rec, animation_running));
    const std::string timeline = testproc::read_file((rec / "timeline.tsv").string());
    const auto second = kolbrand({"--record", rec.string(), path("anim.fli"), path("music.cmf"), path("voice.voc")});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find(rec.string() + ": another recording is being made there"), std::string::npos)
        << second.err;
    // The first goes on, its files its own.
    ASSERT_TRUE(wait_until(rec, [&](const std::string&, const std::string& now) {
        return now.size() > timeline.size() && now.rfind(timeline, 0) == 0;
    }));
    EXPECT_EQ(end_with(SIGINT), 130);
    expect_whole_files(rec);
}

// A recording there already is refused; with -y it is replaced (its files and its
// pictures, by their names) and nothing else is; a link planted in the folder is
// replaced, never written through.
TEST_F(KolbrandRecording, ARecordingReplacesOnlyWhatARecordingMade) {
    const fs::path rec = dir_ / "rec";
    ASSERT_EQ(kolbrand({"--record", rec.string(), "--max-seconds", "3", path("slow.fli"), path("endless.cmf"),
                        path("voice.voc")})
                  .status,
              0);
    const std::size_t first_pictures = expect_whole_pictures(rec);
    test_support::write_bytes(rec / "frames" / "photo.png", std::vector<uint8_t>{'m', 'i', 'n', 'e'});
    test_support::write_bytes(rec / "video.mp4.part", std::vector<uint8_t>{'d', 'o', 'w', 'n'});
    test_support::write_bytes(dir_ / "outside.txt", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    fs::remove(rec / "console.txt");
    fs::create_symlink(dir_ / "outside.txt", rec / "console.txt");

    const auto refused = kolbrand({"--record", rec.string(), path("anim.fli"), path("music.cmf"), path("voice.voc")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(rec.string() + ": a recording is there already (-y replaces it)"), std::string::npos)
        << refused.err;
    EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(rec / "frames"), fs::directory_iterator())),
              first_pictures + 1);  // the photo too
    const auto r =
        kolbrand({"--record", rec.string(), "-y", path("anim.fli"), path("music.cmf"), path("voice.voc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testproc::read_file((rec / "frames" / "photo.png").string()), "mine");
    EXPECT_EQ(testproc::read_file((rec / "video.mp4.part").string()), "down");
    EXPECT_EQ(testproc::read_file((dir_ / "outside.txt").string()), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(rec / "console.txt")));
    // The pictures there are this recording's, as its timeline names them.
    const std::string timeline = testproc::read_file((rec / "timeline.tsv").string());
    std::size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(rec / "frames")) {
        const std::string name = entry.path().filename().string();
        if (name == "photo.png") continue;
        ++pictures;
        EXPECT_NE(timeline.find("\t" + name + "\t"), std::string::npos) << name;
    }
    EXPECT_GT(first_pictures, pictures);
    fs::remove(rec / "frames" / "photo.png");
    fs::remove(rec / "video.mp4.part");
}

TEST_F(Kolbrand, ARecordingWithoutFfmpegSaysThatItMakesNoVideo) {
    const fs::path rec = dir_ / "rec";
    fs::create_directories(dir_ / "empty");
    const auto r = testproc::run(
        {KOLBRAND_PATH, "--record", rec.string(), path("anim.fli"), path("music.cmf"), path("voice.voc")},
        {{"PATH=" + (dir_ / "empty").string()}, {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no video.mp4 is made in " + rec.string() +
                         ": that needs the ffmpeg program, which is not installed"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(rec / "video.mp4"));
}

// A folder whose name starts with '-' is a folder to ffmpeg too, never an option.
TEST_F(Kolbrand, AFolderNamedLikeAnOptionGetsItsVideo) {
    if (testproc::find_program("ffmpeg").empty()) GTEST_SKIP() << "the video needs ffmpeg";
    const auto r = testproc::run({"/bin/sh", "-c", "cd \"$DIR\" && exec \"$KOLBRAND\" --record -rec anim.fli music.cmf voice.voc"},
                                 {{"DIR=" + dir_.string(), std::string("KOLBRAND=") + KOLBRAND_PATH},
                                  {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "-rec" / "video.mp4"));
    EXPECT_FALSE(fs::exists(dir_ / "video.mp4"));
}

}  // namespace
