// What fli makes, as a user (and a hostile one) runs it: an input is never written
// over by any of its names, an output is made fresh under a name of its own and
// takes its name only once whole, so that a full disk, a signal or fifty runs at
// once leave the file that was there or a whole new one, and nothing half made.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/files/png_writer.h"
#include "tests/support/fli_clip.h"
#include "tests/support/files.h"
#include "tests/support/png_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using flitest::Bytes;

const std::string kFli = FLI_PATH;

flitest::Clip three_frames() {
    flitest::Clip clip;
    for (int i = 0; i < 3; ++i) {
        clip.images.push_back(flitest::pattern(i));
        clip.colours.push_back(flitest::colours(i));
    }
    return clip;
}

class FliOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = flitest::clip_file(three_frames(), 5);
        source_ = write("s.fli", clip_);
    }
    std::string write(const std::string& name, const Bytes& bytes) { return temp_.write(name, bytes).string(); }
    std::string write(const std::string& name, const std::string& text) {
        return write(name, Bytes(text.begin(), text.end()));
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The cases write their outputs again and again, so every command that writes
    // replaces them (-y); what it is without -y is in manners_test.cpp.
    testproc::Result fli(std::vector<std::string> args, const testproc::Options& o = {}) {
        testproc::with_yes(args);
        args.insert(args.begin(), kFli);
        return testproc::run(args, o);
    }
    std::vector<fs::path> parts() const { return test_support::working_files(dir_); }

    const test_support::TempDir temp_{"fli_outputs"};
    const fs::path dir_ = temp_.path();
    Bytes clip_;
    std::string source_;
};

// A folder of frames whose names lead back to the input (a hard link, the input
// itself) is refused before anything is written; a link planted there that leads
// elsewhere is replaced by its frame, and what it led to is kept.
TEST_F(FliOutputs, ConvertNeverWritesOverItsInputByAnyName) {
    ASSERT_EQ(fli({"convert", source_, path("s.gif")}).status, 0);
    const std::string gif = testproc::read_file(path("s.gif"));
    fs::create_directories(dir_ / "F");
    fs::create_directories(dir_ / "G");
    fs::create_hard_link(source_, dir_ / "F" / "frame-0001.png");
    fs::create_hard_link(path("s.gif"), dir_ / "G" / "frame-0002.png");
    fs::create_directories(dir_ / "D");
    const std::string own = write("D/frame-0001.png", clip_);
    const struct {
        std::string input;
        std::string folder;
    } refused[] = {{source_, path("F/")}, {path("s.gif"), path("G")}, {own, path("D/")}};
    for (const auto& c : refused) {
        const testproc::Result r = fli({"convert", c.input, c.folder});
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos) << r.err;
    }
    const std::string clip(clip_.begin(), clip_.end());
    EXPECT_TRUE(testproc::read_file(source_) == clip);
    EXPECT_TRUE(testproc::read_file(path("s.gif")) == gif);
    EXPECT_TRUE(testproc::read_file(own) == clip);
    EXPECT_FALSE(fs::exists(dir_ / "F" / "frame-0002.png"));

    const std::string outside = write("outside.txt", "keep");
    fs::create_directories(dir_ / "P");
    fs::create_symlink(outside, dir_ / "P" / "frame-0002.png");
    const testproc::Result planted = fli({"convert", source_, path("P/")});
    EXPECT_EQ(planted.status, 0) << planted.err;
    EXPECT_EQ(testproc::read_file(outside), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "P" / "frame-0002.png")));
    EXPECT_EQ(testpng::read(dir_ / "P" / "frame-0002.png").error, "");
}

// The working name is one of the output's own, beside it: never a name another
// file may have (a half-downloaded input, a file the user keeps), and as long a
// name as the folder takes.
TEST_F(FliOutputs, TheWorkingNameIsTheOutputsOwn) {
    // As a browser names a download it has not finished.
    ASSERT_EQ(fli({"convert", source_, path("s.gif")}).status, 0);
    fs::rename(path("s.gif"), path("in.gif.part"));
    const std::string input = testproc::read_file(path("in.gif.part"));
    const testproc::Result from_part = fli({"convert", path("in.gif.part"), path("in.gif")});
    EXPECT_EQ(from_part.status, 0) << from_part.err;
    EXPECT_TRUE(testproc::read_file(path("in.gif.part")) == input);
    EXPECT_TRUE(testproc::read_file(path("in.gif")) == input);  // the same frames, the same bytes

    write("keep.gif.part", "keep");
    EXPECT_EQ(fli({"convert", source_, path("keep.gif")}).status, 0);
    EXPECT_EQ(testproc::read_file(path("keep.gif.part")), "keep");

    const std::string longest = path(std::string(247, 'n') + ".gif");
    const testproc::Result r = fli({"convert", source_, longest});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testproc::read_file(longest) == input);
    fs::remove(path("in.gif.part"));
    fs::remove(path("keep.gif.part"));
    EXPECT_EQ(parts(), std::vector<fs::path>{});
}

// Fifty at once to one name: with -y each replaces the one before whole; without
// it the first to finish makes the file and the others leave it to that one, even
// when they started before it was there.
TEST_F(FliOutputs, FiftyConvertsToOneNameAtOnce) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "-y" : "without -y");
        fs::remove(path("one.gif"));
        std::vector<pid_t> runs;
        for (int i = 0; i < 50; ++i) {
            std::vector<std::string> args = {kFli, "convert", source_, path("one.gif")};
            if (yes) args.push_back("-y");
            runs.push_back(testproc::start(args, {}, "/dev/null", "/dev/null"));
            ASSERT_GT(runs.back(), 0);
        }
        int made = 0;
        for (const pid_t run : runs) {
            const int status = testproc::wait_for(run, 120'000);
            EXPECT_TRUE(status == 0 || (!yes && status == 1)) << status;
            made += status == 0 ? 1 : 0;
        }
        if (!yes) {
            EXPECT_EQ(made, 1);
        }
        const testproc::Result back = fli({"convert", path("one.gif"), path("back.fli")});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(parts(), std::vector<fs::path>{});
    }
}

// A disk that fills up: the file that was there stays, and nothing is left of the
// new one.
TEST_F(FliOutputs, AWriteThatFailsLeavesTheFileThatWasThere) {
    ASSERT_TRUE(host::write_indexed_png(path("image.png"), 320, 200, three_frames().images[0],
                                        std::vector<uint8_t>(768, 40)));
    const std::vector<std::vector<std::string>> runs = {
        {"convert", source_, path("out.gif")},
        {"convert", source_, path("out.fli")},
        {"encode", path("out.fli"), path("image.png")},
        {"frames", source_, "--raw", path("out.rgb")},
    };
    testproc::Options small_disk;
    small_disk.file_size_limit = 2000;
    for (const auto& args : runs) {
        const std::string output = args[0] == "encode" ? args[1] : args.back();
        write(fs::path(output).filename().string(), "old");
        const testproc::Result r = fli(args, small_disk);
        EXPECT_EQ(r.status, 1) << args[0] << " " << output;
        EXPECT_NE(r.err.find(output), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
        EXPECT_EQ(testproc::read_file(output), "old") << output;
    }
    EXPECT_EQ(parts(), std::vector<fs::path>{});
}

// Interrupted while its video reader is still at work, a command removes what it
// had not finished, ends the reader, keeps what was there, says so, and exits 130.
TEST_F(FliOutputs, AnInterruptedCommandRemovesWhatItHadNotFinished) {
    // An ffmpeg that takes its time: it notes its process id and waits.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "ffprobe") << "#!/bin/sh\nprintf 'avg_frame_rate=25/1\\nr_frame_rate=25/1\\n'\n";
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho $$ > \"$FFMPEG_PID\"\nexec sleep 120\n";
    for (const char* program : {"ffprobe", "ffmpeg"}) fs::permissions(bin / program, fs::perms::owner_all);
    write("clip.mkv", "not a clip");
    write("photo.jpg", "not a photo");
    const std::vector<std::vector<std::string>> runs = {
        {"convert", "-y", path("clip.mkv"), path("out.gif")},
        {"convert", "-y", path("clip.mkv"), path("out.fli")},
        {"encode", "-y", path("out.fli"), path("photo.jpg")},
    };
    const char* host_path = std::getenv("PATH");
    testproc::Options with_slow_ffmpeg;
    with_slow_ffmpeg.set_env = {"PATH=" + bin.string() + ":" + (host_path ? host_path : "/usr/bin:/bin"),
                                "FFMPEG_PID=" + path("ffmpeg.pid")};
    for (const auto& args : runs) {
        const std::string output = args[0] == "encode" ? args[2] : args.back();
        SCOPED_TRACE(args[0] + " " + output);
        write(fs::path(output).filename().string(), "old");
        fs::remove(path("ffmpeg.pid"));
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), kFli);
        const pid_t run = testproc::start(argv, with_slow_ffmpeg, path("out.txt"), path("err.txt"));
        ASSERT_GT(run, 0);
        // Until ffmpeg runs: the output is open by then. The bound only ends a test
        // that would otherwise wait for ever.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (testproc::read_file(path("ffmpeg.pid")).empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const pid_t ffmpeg = std::atoi(testproc::read_file(path("ffmpeg.pid")).c_str());
        ASSERT_GT(ffmpeg, 0);
        ASSERT_EQ(kill(run, SIGINT), 0);
        EXPECT_EQ(testproc::wait_for(run, 60'000), 130);
        const std::string err = testproc::read_file(path("err.txt"));
        EXPECT_NE(err.find("fli: interrupted: " + output + " is not made; the " + output + " that was there is kept"),
                  std::string::npos)
            << err;
        EXPECT_EQ(testproc::read_file(output), "old");
        EXPECT_EQ(parts(), std::vector<fs::path>{});
        const bool ffmpeg_gone = kill(ffmpeg, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(ffmpeg_gone);
        if (!ffmpeg_gone) kill(ffmpeg, SIGKILL);
    }
}

// What standard output does not take is a failure with the host's reason.
TEST_F(FliOutputs, StandardOutputThatFailsIsAFailure) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kFli, "info", source_}, {kFli, "--help"}, {kFli, "frames", source_, "--raw", "-"}}) {
        const pid_t run = testproc::start(args, {}, "/dev/full", path("err.txt"));
        ASSERT_GT(run, 0);
        EXPECT_EQ(testproc::wait_for(run, 60'000), 1) << args[1];
        const std::string err = testproc::read_file(path("err.txt"));
        EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << args[1] << ": " << err;
    }
}

}  // namespace
