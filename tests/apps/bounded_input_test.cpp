// What fli reads, on any input: nothing that is not a file (a FIFO would block for
// ever, /dev/zero never ends), standard input no further than its header allows,
// no more work than a file's bytes can ask for; and what it says of them names
// what the user gave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/flc_builder.h"
#include "tests/support/fli_clip.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
namespace flc = test_support::flc;

const std::string kFli = FLI_PATH;

class FliInputs : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) { return temp_.write(name, bytes).string(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The command to its end, or killed after a minute (so that one that blocks
    // fails, rather than the test hanging): status -1 then.
    testproc::Result fli(std::vector<std::string> args, const testproc::Options& o = {}) {
        args.insert(args.begin(), kFli);
        testproc::Result r;
        const pid_t pid = testproc::start(args, o, path("out.txt"), path("err.txt"));
        r.status = testproc::wait_for(pid, 60'000);
        if (r.status < 0) {
            kill(pid, SIGKILL);
            testproc::wait_for(pid, 10'000);
        }
        r.out = testproc::read_file(path("out.txt"));
        r.err = testproc::read_file(path("err.txt"));
        return r;
    }

    const test_support::TempDir temp_{"fli_inputs"};
    const fs::path dir_ = temp_.path();
};

TEST_F(FliInputs, WhatIsNotAFileIsRefusedAtOnceByEveryCommand) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
    const struct {
        std::string file;
        std::string says;
    } inputs[] = {
        {path("fifo"), "it is a FIFO, not a file"},
        {"/dev/zero", "it is a device, not a file"},
        {"/dev/null", "it is a device, not a file"},
        {path("folder"), "it is a folder, not a file"},
        {path("loop"), std::strerror(ELOOP)},
    };
    for (const auto& input : inputs) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", input.file}, {"frames", input.file, "--raw", path("x.rgb")},
              {"play", input.file, "--headless"}, {"convert", input.file, path("x.gif")},
              {"encode", path("x.fli"), input.file}}) {
            const testproc::Result r = fli(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << input.file;
            EXPECT_NE(r.err.find(input.file + ": " + input.says + "\n"), std::string::npos) << r.err;
        }
    }
    for (const char* made : {"x.rgb", "x.gif", "x.fli"}) EXPECT_FALSE(fs::exists(dir_ / made)) << made;
}

// Standard input is read as far as an FLI or FLC goes: what is clearly none ends
// the reading at its header, and a header's size or count of frames bounds the rest.
TEST_F(FliInputs, StandardInputIsReadNoFurtherThanTheHeaderAllows) {
    testproc::Options zeros;
    zeros.input = "/dev/zero";
    const testproc::Result none = fli({"info", "-"}, zeros);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("fli: -: not an FLI or FLC file (an FLI has AF11 at byte 4, an FLC AF12): it starts 00 00"),
              std::string::npos)
        << none.err;

    // One frame, and after it 8 MB that are no frame: they are never read.
    const flitest::Clip one{{flitest::pattern(1)}, {flitest::colours(1)}};
    Bytes file = flitest::clip_file(one, 5);
    const size_t frame_one = file.size() - 16;  // before the ring frame's header
    file.resize(frame_one);
    file.resize(frame_one + (8u << 20), 0);
    testproc::Options stream;
    stream.input = write("stream.fli", file);
    const testproc::Result r = fli({"info", "-"}, stream);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("file    -, " + std::to_string(frame_one + 16) + " bytes\n"), std::string::npos) << r.out;

    // A whole file comes in whole.
    testproc::Options whole;
    whole.input = write("whole.fli", flitest::clip_file(one, 5));
    const testproc::Result listed = fli({"info", "-"}, whole);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("verdict: plays through its ring frame"), std::string::npos) << listed.out;
}

// An FLC of 8192x8192 whose 50 frames change a pixel each, in 1,600 bytes: refused
// with its sizes, at once, rather than 3.4 G pixels of work; one of a size its bytes
// can hold is read.
TEST_F(FliInputs, AFileAsksForNoMoreWorkThanItsBytesCanHold) {
    const auto huge = [](uint16_t side, int frames) {
        std::vector<Bytes> bytes = {flitest::frame({test_support::chunk(flc::kBlack, {})})};
        flc::Picture before{side, side, std::vector<uint8_t>(size_t(side) * side, 0)};
        for (int i = 1; i < frames; ++i) {
            flc::Picture after = before;
            after.pixels[size_t(i)] = uint8_t(i);
            bytes.push_back(flitest::frame({test_support::chunk(flc::kDeltaFlc, flc::delta_flc_body(before, after))}));
            before = after;
        }
        bytes.push_back(flitest::frame({}));
        return flc::file(side, side, uint16_t(frames), bytes);
    };
    const std::string big = write("big.flc", huge(8192, 50));
    ASSERT_LT(fs::file_size(big), 4000u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", big, path("big.gif")}, {"frames", big, "--raw", path("big.rgb")}}) {
        const testproc::Result r = fli(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find(big + ": its "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" frames of 8192x8192 are "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" pixels to decode from " + std::to_string(fs::file_size(big)) + " bytes"),
                  std::string::npos)
            << r.err;
    }
    const testproc::Result fits = fli({"convert", write("fits.flc", huge(1024, 20)), path("fits.fli")});
    EXPECT_EQ(fits.status, 0) << fits.err;
}

TEST_F(FliInputs, MessagesNameWhatTheUserGave) {
    const flitest::Clip one{{flitest::pattern(1)}, {flitest::colours(1)}};
    write("-dash.fli", flitest::clip_file(one, 5));
    const testproc::Result dash = fli({"info", "-dash.fli"});
    EXPECT_EQ(dash.status, 2);
    EXPECT_NE(dash.err.find("unknown option -dash.fli (a file whose name starts with - goes after --)"),
              std::string::npos)
        << dash.err;
    EXPECT_EQ(fli({"info", "--", path("-dash.fli")}).status, 0);

    // Frame 2 of an FLC is no frame: said once, with the reader's own number.
    Bytes damaged = flc::file(64, 64, 2, {flitest::frame({test_support::chunk(flc::kBlack, {})}),
                                          flitest::frame({}), flitest::frame({})});
    const size_t frame2 = 128 + 16 + 6;
    damaged[frame2 + 4] = 0x34;
    damaged[frame2 + 5] = 0x12;
    const std::string file = write("damaged.flc", damaged);
    const testproc::Result r = fli({"convert", file, path("out.fli")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fli convert: " + file + ": FLC (AF12): frame 2: magic 0x1234"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frame 3"), std::string::npos) << r.err;
}

}  // namespace
