// The fli tool, run as the user runs it: its command line, info's listing and
// verdict, frames as PNGs and as raw RGB24 (against ffmpeg's decoder where it is
// installed), and play in a real window under Xvfb.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "pc/core/display_snapshot.h"
#include "pc/devices/vga.h"
#include "tests/support/flc_builder.h"
#include "tests/support/fli_clip.h"
#include "tests/support/json_schema.h"
#include "tests/support/png_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using flitest::Bytes;

const std::string kFli = FLI_PATH;

class FliTool : public ::testing::Test {
protected:

    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path.string();
    }
    // The cases write their outputs again and again, so every command that writes
    // replaces them (-y); what it is without -y is in manners_test.cpp.
    testproc::Result fli(std::vector<std::string> args, const testproc::Options& o = {}) {
        testproc::with_yes(args);
        args.insert(args.begin(), kFli);
        return testproc::run(args, o);
    }

    const test_support::TempDir temp_{"fli_test"};
    const fs::path dir = temp_.path();
};

// Three frames whose square moves and whose colours change once, and the ring frame.
flitest::Clip three_frames() {
    flitest::Clip clip;
    for (int i = 0; i < 3; ++i) {
        clip.images.push_back(flitest::pattern(i));
        clip.colours.push_back(flitest::colours(i == 2 ? 1 : 0));
    }
    return clip;
}

// RGB24 of a frame as the tool writes it: each index through its 6-bit colour,
// expanded as (v << 2) | (v >> 4).
Bytes rgb_of(const flitest::Image& image, const flitest::Colours& colours) {
    Bytes rgb;
    for (uint8_t index : image) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = colours[size_t(index) * 3 + size_t(c)];
            rgb.push_back(uint8_t((v << 2) | (v >> 4)));
        }
    }
    return rgb;
}

TEST_F(FliTool, CommandLineConventions) {
    const testproc::Result version = fli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("fli ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
    const testproc::Result help = fli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"info", "frames", "play"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    }
    const testproc::Result sub_help = fli({"frames", "--help"});
    EXPECT_EQ(sub_help.status, 0);
    EXPECT_NE(sub_help.out.find("--raw"), std::string::npos);

    const std::string clip = write("clip.fli", flitest::clip_file(three_frames(), 5));
    const struct {
        std::vector<std::string> args;
    } usage_errors[] = {
        {{}},
        {{"nonsense"}},
        {{"info"}},
        {{"frames", clip}},
        {{"frames", clip, (dir / "out").string(), "--raw", "-"}},
        {{"play", clip, "--speed", "40000"}},
        {{"play", clip, "--scale", "0"}},
    };
    for (const auto& u : usage_errors) {
        const testproc::Result r = fli(u.args);
        std::string line;
        for (const auto& a : u.args) line += a + " ";
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.err, "") << line;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST_F(FliTool, InfoListsTheHeaderAndEveryFrame) {
    const std::string clip = write("clip.fli", flitest::clip_file(three_frames(), 5));
    const testproc::Result r = fli({"info", clip});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;
    for (const char* want : {
             "magic   0xAF11\n", "frames  3, and the ring frame\n", "width   320\n", "depth   8\n",
             "flags   3 (finished)\n",
             // 5 x 65 clock units of 65536/256/1193182 s
             "speed   5: 325 clock units, 69.73 ms a frame (14.34 frames a second); one loop of 3 frames 0.209 s\n",
             "verdict: plays through its ring frame\n"}) {
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    }
    // Frame 1: the full colour map and the byte runs; frame 3 changes colours; the
    // ring frame is marked.
    EXPECT_NE(out.find("    1             128 "), std::string::npos) << out;
    EXPECT_NE(out.find("2: FLI_COLOR 778, FLI_BRUN "), std::string::npos) << out;
    EXPECT_NE(out.find("    2      "), std::string::npos) << out;
    EXPECT_NE(out.find("    4 ring "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9 + 2 + 4 + 1) << out;
}

TEST_F(FliTool, InfoVerdictsOnDamagedFiles) {
    const flitest::Clip clip = three_frames();
    const Bytes good = flitest::clip_file(clip, 5);
    const uint32_t frame2 = 128 + (good[128] | good[129] << 8 | good[130] << 16);
    Bytes bad_magic = good;
    bad_magic[frame2 + 4] = 0x00;
    Bytes no_ring = good;
    {
        // Cut off the last frame.
        size_t at = 128;
        size_t last = at;
        while (at < no_ring.size()) {
            last = at;
            at += no_ring[at] | no_ring[at + 1] << 8 | no_ring[at + 2] << 16;
        }
        no_ring.resize(last);
    }
    Bytes cut_body = good;
    cut_body.resize(frame2 - 100);
    Bytes unfinished = good;
    unfinished[6] = unfinished[7] = 0;
    Bytes wrong_type = good;
    wrong_type[5] = 0x12;  // 0x1211 (0xAF12 would be an FLC)
    Bytes huge_frame = good;
    huge_frame[frame2 + 2] = 0x01;  // a body of more than 65,520 bytes
    Bytes header_only(good.begin(), good.begin() + 128);

    const struct {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"wrong frame magic", bad_magic, ": frame 2: File internally damaged"},
        {"no ring frame", no_ring, ": frame 4 (the ring frame): File too short"},
        {"body cut short", cut_body, ": frame 1: File too short"},
        {"unfinished", unfinished, "the header counts no frames"},
        {"100 bytes", Bytes(good.begin(), good.begin() + 100), ": Not correct type of file"},
        {"frame too large", huge_frame, ": frame 2: File internally damaged"},
        {"header only", header_only, ": frame 1: File too short"},
    };
    for (const auto& c : cases) {
        const std::string path = write("damaged.fli", c.bytes);
        const testproc::Result r = fli({"info", path});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        EXPECT_EQ(r.err.rfind("fli: " + path, 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find("verdict: "), std::string::npos) << c.name << "\n" << r.out;
    }
    // A file of another kind shows no fields of a header it does not have: what it is
    // not, and its first bytes.
    const std::string other = write("wrong.fli", wrong_type);
    const testproc::Result wrong = fli({"info", other});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "fli: " + other + ": not an FLI or FLC file (an FLI has AF11 at byte 4, an FLC AF12): "
                         "it starts A8 5E 00 00 11 12 03 00 \".^......\"\n");
    const testproc::Result empty = fli({"info", write("empty.fli", {})});
    EXPECT_NE(empty.err.find(": not an FLI or FLC file: it is empty\n"), std::string::npos) << empty.err;
    const testproc::Result missing = fli({"info", (dir / "missing.fli").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Can't find file: No such file or directory\n"), std::string::npos) << missing.err;
}

// The frames of one loop, and with --ring the ring frame after them (which shows
// frame 1 again); a line on standard output says what was written.
TEST_F(FliTool, FramesAsIndexedPngsTheRingFrameOnlyWhenAsked) {
    const flitest::Clip clip = three_frames();
    const std::string file = write("clip.fli", flitest::clip_file(clip, 5));
    const fs::path loop = dir / "loop";
    const testproc::Result one_loop = fli({"frames", file, loop.string()});
    ASSERT_EQ(one_loop.status, 0) << one_loop.err;
    EXPECT_EQ(one_loop.out.rfind(loop.string() + ": 3 frames of 320x200 as PNG (frame-0001.png to frame-0003.png), ", 0),
              0u)
        << one_loop.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(loop), fs::directory_iterator()), 3);
    const fs::path out = dir / "frames";
    const testproc::Result r = fli({"frames", file, out.string(), "--ring", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(out)) count += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, 4u);
    for (int n = 1; n <= 4; ++n) {
        const size_t i = size_t(n - 1) % 3;  // the ring frame shows frame 1 again
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", n);
        const testpng::Image png = testpng::read(out / name);
        ASSERT_EQ(png.error, "") << name;
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE) << name;
        EXPECT_EQ(png.width, 320);
        EXPECT_EQ(png.height, 200);
        EXPECT_EQ(png.pixels, clip.images[i]) << name;
        ASSERT_EQ(png.palette.size(), 768u) << name;
        for (size_t k = 0; k < 768; ++k) {
            const uint8_t v = clip.colours[i][k];
            ASSERT_EQ(png.palette[k], uint8_t((v << 2) | (v >> 4))) << name << " " << k;
        }
    }
}

// A picture that cannot be written stops the run, and nothing of it is left half
// made; a link planted in the folder is replaced by its picture, never followed.
TEST_F(FliTool, FramesAreWrittenFreshAndWholeOrNotAtAll) {
    const std::string file = write("clip.fli", flitest::clip_file(three_frames(), 5));
    const fs::path out = dir / "frames";
    fs::create_directories(out);
    testproc::Options small_disk;
    small_disk.file_size_limit = 1000;
    const testproc::Result full = fli({"frames", file, out.string()}, small_disk);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("frame-0001.png: " + std::string(std::strerror(EFBIG))), std::string::npos) << full.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 0);  // it stops there

    const std::string outside = write("outside.txt", Bytes{'k', 'e', 'e', 'p'});
    fs::create_symlink(outside, out / "frame-0002.png");
    fs::create_symlink("/dev/full", out / "frame-0003.png");
    const testproc::Result planted = fli({"frames", file, out.string()});
    EXPECT_EQ(planted.status, 0) << planted.err;
    EXPECT_EQ(testproc::read_file(outside), "keep");
    for (const char* name : {"frame-0002.png", "frame-0003.png"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / name))) << name;
        EXPECT_EQ(testpng::read(out / name).error, "") << name;
    }
}

TEST_F(FliTool, RawFramesToAFileAndToStandardOutput) {
    const flitest::Clip clip = three_frames();
    const std::string file = write("clip.fli", flitest::clip_file(clip, 5));
    Bytes want;
    for (int n = 0; n < 4; ++n) {
        const Bytes frame = rgb_of(clip.images[size_t(n) % 3], clip.colours[size_t(n) % 3]);
        want.insert(want.end(), frame.begin(), frame.end());
    }
    const fs::path raw = dir / "frames.rgb";
    const testproc::Result loop = fli({"frames", file, "--raw", raw.string()});
    ASSERT_EQ(loop.status, 0) << loop.err;
    EXPECT_EQ(fs::file_size(raw), 3 * 320 * 200 * 3u);  // without the ring frame
    EXPECT_EQ(loop.out, raw.string() + ": 3 frames of 320x200 as RGB24, 576000 bytes\n");
    const testproc::Result to_file = fli({"frames", file, "--raw", raw.string(), "--ring"});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    const std::string got = testproc::read_file(raw.string());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin(),
                           [](uint8_t w, char g) { return w == uint8_t(g); }));

    const testproc::Result to_stdout = fli({"frames", file, "--raw", "-", "--ring"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, got);
    EXPECT_EQ(to_stdout.err, "standard output: 4 frames of 320x200 as RGB24, 768000 bytes\n");

    // A damaged file: the frames before the fault, then the library's error.
    Bytes damaged = flitest::clip_file(clip, 5);
    const uint32_t frame2 = 128 + (damaged[128] | damaged[129] << 8 | damaged[130] << 16);
    damaged[frame2 + 5] = 0;
    const testproc::Result bad = fli({"frames", write("bad.fli", damaged), "--raw", "-"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.size(), 320u * 200u * 3u);
    EXPECT_NE(bad.err.find("frame 2: File internally damaged"), std::string::npos) << bad.err;
}

// The frames never replace the animation they come from, whatever its name there.
TEST_F(FliTool, FramesNeverOverwriteTheAnimation) {
    const Bytes bytes = flitest::clip_file(three_frames(), 5);
    fs::create_directories(dir / "out");
    const std::string file = write("out/frame-0002.png", bytes);
    fs::create_hard_link(file, dir / "hard.rgb");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"frames", file, "--raw", (dir / "hard.rgb").string()},
          {"frames", file, "--raw", (dir / "out" / "." / "frame-0002.png").string()},
          {"frames", file, (dir / "out").string()}}) {
        const testproc::Result r = fli(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos) << r.err;
        EXPECT_EQ(testproc::read_file(file), std::string(bytes.begin(), bytes.end())) << args.back();
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "frame-0001.png"));  // refused before the first
}

// A name on the host is that file: not one that differs in case or is its DOS alias.
TEST_F(FliTool, TheFileNamedIsExactlyTheHostFile) {
    write("clip.fli", flitest::clip_file(three_frames(), 5));
    write("LongAnimationName.fli", flitest::clip_file(three_frames(), 5));
    for (const char* name : {"CLIP.FLI", "LONGAN~1.FLI"}) {
        const testproc::Result r = fli({"info", (dir / name).string()});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("Can't find file"), std::string::npos) << r.err;
    }
    const testproc::Result refused = fli({"frames", (dir / "a\\b.fli").string(), "--raw", "-"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("'\\'"), std::string::npos) << refused.err;
}

// Every chunk type in one file, with a partial colour chunk and a chunk of a type
// the library passes over (18, a thumbnail in later formats, which ffmpeg skips too).
Bytes every_chunk_file() {
    using namespace flitest;
    Image first = pattern(0);
    Colours c0 = colours(0);
    Colours c1 = c0;
    for (int i = 2; i < 3 * 9; ++i) c1[size_t(i)] = uint8_t((c1[size_t(i)] + 20) & 63);
    for (int i = 250 * 3; i < 768; ++i) c1[size_t(i)] = 63;
    Image second = pattern(1);
    Image black(64000, 0);
    Image fourth = pattern(2);
    for (int x = 0; x < 320; ++x) fourth[size_t(199 * 320 + x)] = uint8_t(x);  // the last row too
    std::vector<Bytes> frames;
    frames.push_back(frame({colour_chunk_full(c0), brun_chunk(first)}));
    frames.push_back(frame({colour_chunk(c1, {{0, 9}, {241, 6}}), chunk(18, Bytes(10, 0xEE)), lc_chunk(first, second)}));
    frames.push_back(frame({black_chunk()}));
    frames.push_back(frame({copy_chunk(fourth)}));
    frames.push_back(frame({}));  // nothing changes
    frames.push_back(frame({colour_chunk_full(c0), brun_chunk(first)}));  // the ring frame
    return file(frames, 2, 5);
}

TEST_F(FliTool, RawFramesEqualFfmpegsDecoder) {
    const std::string ffmpeg = testproc::find_program("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"clip.fli", flitest::clip_file(three_frames(), 5)}, {"chunks.fli", every_chunk_file()}}) {
        const std::string file = write(name, bytes);
        const testproc::Result ours = fli({"frames", file, "--raw", "-", "--ring"});
        ASSERT_EQ(ours.status, 0) << ours.err;
        const testproc::Result theirs =
            testproc::run({ffmpeg, "-nostdin", "-loglevel", "error", "-i", file, "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        ASSERT_EQ(ours.out.size(), theirs.out.size()) << name;
        EXPECT_TRUE(ours.out == theirs.out) << name;
    }
}

// --- a real window under Xvfb

using xtest::XwdImage;

// Plays file in a 640 x 480 window (--scale 2) under Xvfb until mismatches(the
// window's picture) is 0, for up to a minute (a busy host may take long to start
// the program and draw); then Ctrl-C must end the run cleanly.
void expect_window_shows(const std::string& file, const fs::path& dir,
                         const std::function<int(const XwdImage&)>& mismatches) {
    xtest::Xvfb x;
    ASSERT_NE(x.display(), "") << "Xvfb did not start";
    const std::string out = (dir / "play.out").string();
    const pid_t pid = testproc::start({kFli, "play", file, "--scale", "2"},
                                      {{"DISPLAY=" + x.display(), xtest::without_leak_check()}, {}}, out,
                                      out + ".err");
    ASSERT_GT(pid, 0);
    const std::string title = "fli - " + fs::path(file).filename().string();
    int last = -1;
    std::string why = "no window";
    for (int attempt = 0; attempt < 600 && last != 0; ++attempt) {
        usleep(100'000);
        XwdImage shot;
        if (!xtest::dump_window(x.display(), title, shot)) continue;
        if (shot.width != 640 || shot.height != 480) {
            why = "window of " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
            continue;
        }
        last = mismatches(shot);
        why = std::to_string(last) + " samples differ";
    }
    EXPECT_EQ(last, 0) << why;

    kill(pid, SIGINT);
    EXPECT_EQ(testproc::wait_for(pid, 60'000), 0) << testproc::read_file(out + ".err");
    if (testproc::wait_for(pid, 0) < 0) kill(pid, SIGKILL);
}

TEST_F(FliTool, PlayShowsTheFrameInAWindow) {
    if (!xtest::have_xvfb()) GTEST_SKIP() << "Xvfb and xwd (xvfb, x11-apps) are needed";
    // One frame of fine detail, looping through a ring frame that changes nothing.
    flitest::Image image(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) image[size_t(y * 320 + x)] = uint8_t((x * 7 + y * 13) & 0xFF);
    }
    const flitest::Colours colours = flitest::colours(3);
    const std::string file = write("shot.fli", flitest::file({flitest::frame({flitest::colour_chunk_full(colours),
                                                                                flitest::copy_chunk(image)}),
                                                               flitest::frame({})},
                                                              10, 1));
    const Bytes want = rgb_of(image, colours);
    // Each VGA pixel is sampled at its middle.
    expect_window_shows(file, dir, [&](const XwdImage& shot) {
        int bad = 0;
        for (int sy = 0; sy < 200; ++sy) {
            for (int sx = 0; sx < 320; ++sx) {
                const int wx = 2 * sx + 1;                // (sx + 0.5) * 640 / 320
                const int wy = (2 * sy + 1) * 480 / 400;  // (sy + 0.5) * 480 / 200
                const uint8_t* got = &shot.rgb[(size_t(wy) * 640 + size_t(wx)) * 3];
                const uint8_t* exp = &want[(size_t(sy) * 320 + size_t(sx)) * 3];
                bad += std::equal(got, got + 3, exp) ? 0 : 1;
            }
        }
        return bad;
    });
}

TEST_F(FliTool, PlayWithoutADisplayRunsHeadless) {
    flitest::Clip clip;
    clip.images.push_back(flitest::pattern(0));
    clip.colours.push_back(flitest::colours(0));
    const std::string file = write("one.fli", flitest::clip_file(clip, 1));
    const testproc::Result r = fli({"play", file, "--once"}, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("running without a window"), std::string::npos) << r.err;
    // A display that is named but cannot be reached: the same, with the reason.
    const testproc::Result unreachable =
        fli({"play", file, "--once"}, {{"DISPLAY=:9876", xtest::without_leak_check()}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}});
    EXPECT_EQ(unreachable.status, 0) << unreachable.err;
    EXPECT_EQ(unreachable.err.rfind("fli: cannot open a window (", 0), 0u) << unreachable.err;
    EXPECT_EQ(std::count(unreachable.err.begin(), unreachable.err.end(), '\n'), 1) << unreachable.err;
    const testproc::Result damaged = fli({"play", write("bad.fli", Bytes(200, 0)), "--headless"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("Not correct type of file"), std::string::npos) << damaged.err;
}

// --- FLC and FLI of other sizes, through the FLIC reader

namespace flc = test_support::flc;

// An FLC of 331 x 57 (an odd width) at 40 ms a frame, pixels 6:5: three frames
// and the ring frame.
struct FlcClip {
    std::vector<flc::Picture> pictures;
    flc::Palette palette = flc::gradient(3);
    Bytes bytes;
};
FlcClip flc_clip() {
    FlcClip c;
    c.pictures.push_back(flc::noise(331, 57, 1));
    c.pictures.push_back(flc::changed(c.pictures[0], 2));
    c.pictures.push_back(flc::changed(c.pictures[1], 3));
    const std::vector<Bytes> frames = flc::ring(c.pictures, c.palette);
    flc::HeaderOptions o;
    o.aspect_dx = 6;
    o.aspect_dy = 5;
    c.bytes = flc::file(331, 57, 3, frames, o);
    return c;
}

Bytes rgb_of(const flc::Picture& p, const flc::Palette& palette) {
    Bytes rgb;
    for (uint8_t index : p.pixels) rgb.insert(rgb.end(), &palette[size_t(index) * 3], &palette[size_t(index) * 3 + 3]);
    return rgb;
}

TEST_F(FliTool, InfoOnAnFlcGivesItsKindSizeSpeedAndFrames) {
    const FlcClip c = flc_clip();
    const std::string file = write("clip.flc", c.bytes);
    const testproc::Result r = fli({"info", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* want : {"kind    FLC (AF12)\n", "frames  3, and the ring frame\n", "width   331\n",
                             "height  57\n", "speed   40 ms a frame (25.00 frames a second); one loop of 3 frames 0.120 s\n",
                             "aspect  6:5\n", "    4 ring ", "1: DELTA_FLC ", "2: COLOR_256 778, BRUN ",
                             "verdict: plays through its ring frame\n"}) {
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    }
    // A damaged one: the frame is named, with the kind of file.
    Bytes cut = c.bytes;
    cut.resize(cut.size() - 30);
    const testproc::Result bad = fli({"info", write("cut.flc", cut)});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("kind    FLC (AF12)\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.err.find(": frame 4 (the ring frame): the file ends "), std::string::npos) << bad.err;
    // An FLC the reader refuses says why.
    Bytes deep = c.bytes;
    deep[12] = 24;
    const testproc::Result refused = fli({"info", write("deep.flc", deep)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("FLC (AF12): depth 24: only 8-bit colour"), std::string::npos) << refused.err;
}

// An FLI is read as the library plays it, 320x200 at 8 bits, whatever its header's
// size and depth, unless the header gives another size at depth 8 and its frames
// decode at that size; info says which reading it took.
TEST_F(FliTool, AnFliIsReadAsTheLibraryReadsItUnlessItsFramesHaveTheHeadersSize) {
    const Bytes plain = flitest::clip_file(three_frames(), 5);
    auto poked = [&](uint16_t width, uint16_t height, uint16_t depth) {
        Bytes b = plain;
        for (const auto& [at, v] : {std::pair{8, width}, {10, height}, {12, depth}}) {
            b[size_t(at)] = uint8_t(v);
            b[size_t(at) + 1] = uint8_t(v >> 8);
        }
        return b;
    };
    // 640x480 of LC frames, in an FLI.
    std::vector<flc::Picture> wide = {flc::noise(640, 480, 1)};
    wide.push_back(flc::changed(wide[0], 2));
    using test_support::chunk;
    using test_support::frame;
    flc::HeaderOptions o;
    o.magic = 0xAF11;
    o.speed = 5;
    o.offsets = false;
    const Bytes sized = flc::file(
        640, 480, 2,
        {frame({chunk(flc::kColor64, flc::palette_body(flc::gradient(1, true), true)),
                chunk(flc::kBrun, flc::brun_body(wide[0]))}),
         frame({chunk(flc::kLc, flc::lc_body(wide[0], wide[1]))}), frame({chunk(flc::kLc, flc::lc_body(wide[1], wide[0]))})},
        o);
    struct Case {
        std::string name;
        Bytes bytes;
        int width;
        std::string reading;
    };
    const std::vector<Case> cases = {
        {"depth 4", poked(640, 480, 4), 320,
         "reading as the library reads it, 320x200 at 8 bits: as the library plays every FLI, its header's 640x480 "
         "at depth 4 not read\n"},
        {"320x200 at depth 4", poked(320, 200, 4), 320, "its header's depth 4 not read\n"},
        {"a size its frames do not have", poked(640, 480, 8), 320,
         "reading as the library reads it, 320x200 at 8 bits: its frames do not decode at the header's size\n"},
        {"its frames' own size", sized, 640, "reading at the header's 640x480: its frames decode at that size\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write("x.fli", c.bytes);
        const testproc::Result info = fli({"info", file});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.reading), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("verdict: plays"), std::string::npos) << info.out;
        // The same words in the JSON listing.
        const nlohmann::json listed = nlohmann::json::parse(fli({"info", "--json", file}).out);
        EXPECT_EQ(test_support::schema_failures(test_support::schema_file("fli-info.schema.json"), listed),
                  std::vector<std::string>{});
        EXPECT_NE(("reading " + listed.at(0).value("reading", std::string()) + "\n").find(c.reading), std::string::npos)
            << listed.dump(2);
        const testproc::Result raw = fli({"frames", file, "--raw", "-", "--ring"});
        ASSERT_EQ(raw.status, 0) << raw.err;
        const size_t frame_bytes = size_t(c.width) * (c.width == 320 ? 200 : 480) * 3;
        EXPECT_EQ(raw.out.size(), (c.width == 320 ? 4 : 3) * frame_bytes);  // the ring frame with them
        if (c.width == 320) {
            // The very frames of the file as it was before its header was changed.
            const testproc::Result before = fli({"frames", write("plain.fli", plain), "--raw", "-", "--ring"});
            EXPECT_TRUE(raw.out == before.out);
        }
    }
    // A plain one says nothing of its reading.
    const testproc::Result info = fli({"info", write("plain.fli", plain)});
    EXPECT_EQ(info.out.find("reading"), std::string::npos) << info.out;
}

// fli frames --sheet: every Nth frame on one PNG, at the shape it is shown at,
// in order in rows, each with its number and time under it.
TEST_F(FliTool, AContactSheetOfEveryNthFrame) {
    flitest::Clip clip;
    flitest::Colours colours{};
    for (int i = 0; i < 7; ++i) {
        clip.images.push_back(flitest::Image(320 * 200, uint8_t(i)));
        for (int c = 0; c < 3; ++c) colours[size_t(i) * 3 + size_t(c)] = uint8_t(9 * i + 3 * c);
    }
    clip.colours.assign(7, colours);
    const std::string file = write("clip.fli", flitest::clip_file(clip, 5));
    const fs::path sheet = dir / "sheet.png";
    const testproc::Result r = fli({"frames", file, "--sheet", sheet.string(), "--every", "2", "--columns", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const testpng::Image png = testpng::read(sheet);
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    // Where each frame's colour is: a whole thumbnail of 4:3 for frames 1, 3, 5 and 7.
    struct Found {
        size_t count = 0;
        int x = -1, y = -1;
    };
    std::vector<Found> found(7);
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            const uint8_t* p = &png.pixels[(size_t(y) * size_t(png.width) + size_t(x)) * 3];
            for (int i = 0; i < 7; ++i) {
                const uint8_t v = colours[size_t(i) * 3];
                if (p[0] == uint8_t(v << 2 | v >> 4) && p[1] == uint8_t((v + 3) << 2 | (v + 3) >> 4) &&
                    p[2] == uint8_t((v + 6) << 2 | (v + 6) >> 4)) {
                    if (found[size_t(i)].count++ == 0) found[size_t(i)] = {1, x, y};
                }
            }
        }
    }
    for (int i : {1, 3, 5}) EXPECT_EQ(found[size_t(i)].count, 0u) << "frame " << i + 1 << " is not every 2nd";
    for (int i : {0, 2, 4, 6}) EXPECT_EQ(found[size_t(i)].count, 160u * 120u) << "frame " << i + 1;
    EXPECT_EQ(found[0].y, found[2].y);
    EXPECT_EQ(found[2].y, found[4].y);
    EXPECT_LT(found[0].x, found[2].x);
    EXPECT_LT(found[2].x, found[4].x);
    EXPECT_EQ(found[6].x, found[0].x) << "frame 7 starts the second row";
    EXPECT_GT(found[6].y, found[0].y + 120);
    // Under a thumbnail, its label: text, lighter than the sheet.
    size_t lit = 0;
    for (int y = found[0].y + 121; y < found[0].y + 140; ++y) {
        for (int x = found[0].x; x < found[0].x + 40; ++x) lit += png.pixels[(size_t(y) * size_t(png.width) + size_t(x)) * 3] > 128;
    }
    EXPECT_GT(lit, 10u);
    // Options of the sheet go with it.
    EXPECT_EQ(fli({"frames", file, (dir / "out").string(), "--every", "2"}).status, 2);
    // An FLC's sheet: its frames at their own shape (331x57 at 6:5, as the window shows it).
    const testproc::Result flc = fli({"frames", write("clip.flc", flc_clip().bytes), "--sheet", sheet.string()});
    ASSERT_EQ(flc.status, 0) << flc.err;
    EXPECT_EQ(testpng::read(sheet).error, "");
}

TEST_F(FliTool, InfoTakesSeveralFilesAndStandardInput) {
    const std::string fli_file = write("clip.fli", flitest::clip_file(three_frames(), 5));
    const std::string flc_file = write("clip.flc", flc_clip().bytes);
    const testproc::Result both = fli({"info", fli_file, flc_file});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out.find("file    " + fli_file), 0u) << both.out;
    EXPECT_NE(both.out.find("\n\nfile    " + flc_file), std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("file    " + flc_file + ", 0 bytes"), std::string::npos);
    // One that fails does not stop the others; the status says it failed.
    const std::string missing = (dir / "missing.fli").string();
    const testproc::Result some = fli({"info", missing, flc_file});
    EXPECT_EQ(some.status, 1);
    EXPECT_NE(some.err.find("fli: " + missing + ": "), std::string::npos) << some.err;
    EXPECT_NE(some.out.find("kind    FLC (AF12)"), std::string::npos) << some.out;

    // Standard input, as an FLI (the library reads a copy of it) and as an FLC.
    for (const std::string& file : {fli_file, flc_file}) {
        const testproc::Result piped = testproc::run({"sh", "-c", "cat \"$1\" | \"$0\" info -", kFli, file});
        EXPECT_EQ(piped.status, 0) << piped.err;
        const testproc::Result named = fli({"info", file});
        std::string want = named.out;
        want.replace(0, want.find(','), "file    -");
        EXPECT_EQ(piped.out, want) << file;
    }
    // The library's copy of standard input is gone.
    size_t left = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
        left += e.path().filename().string().rfind("fli-input-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(left, 0u);
}

TEST_F(FliTool, FramesOfAnFlcAtTheirOwnSize) {
    const FlcClip c = flc_clip();
    const std::string file = write("clip.flc", c.bytes);
    const fs::path out = dir / "frames";
    const testproc::Result r = fli({"frames", file, out.string(), "--ring"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want;
    for (int n = 1; n <= 4; ++n) {
        const flc::Picture& p = c.pictures[size_t(n - 1) % 3];
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", n);
        const testpng::Image png = testpng::read(out / name);
        ASSERT_EQ(png.error, "") << name;
        EXPECT_EQ(png.width, 331);
        EXPECT_EQ(png.height, 57);
        EXPECT_EQ(png.pixels, p.pixels) << name;
        EXPECT_TRUE(std::equal(c.palette.begin(), c.palette.end(), png.palette.begin())) << name;
        const Bytes rgb = rgb_of(p, c.palette);
        want.insert(want.end(), rgb.begin(), rgb.end());
    }
    EXPECT_FALSE(fs::exists(out / "frame-0005.png"));
    // RGB24 into a pipe, and into a file.
    const testproc::Result piped =
        testproc::run({"sh", "-c", "\"$0\" frames \"$1\" --raw - --ring | cat", kFli, file});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == std::string(want.begin(), want.end()));
    const fs::path raw = dir / "frames.rgb";
    ASSERT_EQ(fli({"frames", file, "--raw", raw.string(), "--ring"}).status, 0);
    EXPECT_EQ(testproc::read_file(raw.string()), piped.out);
    // Damaged: the frames before the fault, then the fault named.
    Bytes bad = c.bytes;
    const size_t frame2 = 128 + test_support::le(bad, 128, 4);
    bad[frame2 + 4] = 0;
    const testproc::Result damaged = fli({"frames", write("bad.flc", bad), "--raw", "-"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out.size(), 331u * 57u * 3u);
    EXPECT_NE(damaged.err.find(": FLC (AF12): frame 2: magic 0xF100"), std::string::npos) << damaged.err;
}

// A file whose first frame sets no colours shows the adapter's palette after the
// mode set, in the player and in the frames alike.
TEST_F(FliTool, FramesBeforeAnyColourChunkUseTheAdaptersPalette) {
    flitest::Image image(64000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i % 256);
    const std::string file = write("plain.fli", flitest::file({flitest::frame({flitest::copy_chunk(image)}),
                                                               flitest::frame({})},
                                                              1, 1));
    const fs::path out = dir / "frames";
    const testproc::Result r = fli({"frames", file, out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const testpng::Image png = testpng::read(out / "frame-0001.png");
    ASSERT_EQ(png.error, "");
    const std::array<uint8_t, 768> dac = pc::default_dac(0x13);
    ASSERT_EQ(png.palette.size(), 768u);
    for (size_t k = 0; k < 768; ++k) ASSERT_EQ(png.palette[k], pc::dac_to_8bit(dac[k])) << k;
}

TEST_F(FliTool, PlayErrorsNameTheFrame) {
    const Bytes good = flitest::clip_file(three_frames(), 1);
    const size_t frame2 = 128 + test_support::le(good, 128, 4);
    const size_t frame3 = frame2 + test_support::le(good, frame2, 4);
    Bytes second = good;
    second[frame2 + 4] = 0;
    Bytes third = good;
    third[frame3 + 4] = 0;
    Bytes flc_bad = flc_clip().bytes;
    const size_t flc3 = 128 + test_support::le(flc_bad, 128, 4) +
                        test_support::le(flc_bad, 128 + test_support::le(flc_bad, 128, 4), 4);
    flc_bad[flc3 + 4] = 0;
    Bytes first = good;
    first.resize(140);
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"frame 1 cut", first, ": frame 1: File too short\n"},
        {"frame 2", second, ": frame 2: File internally damaged\n"},
        {"frame 3", third, ": frame 3: File internally damaged\n"},
        {"flc frame 3", flc_bad, ": FLC (AF12): frame 3: magic 0xF100"},
    };
    for (const auto& c : cases) {
        const std::string path = write("bad.fli", c.bytes);
        const testproc::Result r = fli({"play", path, "--headless", "--speed", "0"}, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("fli: " + path + c.error), std::string::npos) << c.name << ": " << r.err;
    }
    // An FLC that plays: once through, without the ring frame.
    const testproc::Result ok = fli({"play", write("ok.flc", flc_clip().bytes), "--headless", "--once"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// An FLC of 160 x 100 square pixels is shown at 16:10 in the 4:3 window: 640 x
// 400 with bars above and below, each of its pixels 4 x 4.
TEST_F(FliTool, PlayShowsAnFlcAtItsOwnShape) {
    if (!xtest::have_xvfb()) GTEST_SKIP() << "Xvfb and xwd (xvfb, x11-apps) are needed";
    flc::Picture p{160, 100, std::vector<uint8_t>(16000)};
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 160; ++x) p.pixels[size_t(y * 160 + x)] = uint8_t((x * 7 + y * 13) % 255 + 1);
    }
    flc::Palette palette = flc::gradient(4);
    palette[0] = palette[1] = palette[2] = 0;
    using test_support::chunk;
    using test_support::frame;
    const std::string file = write(
        "shot.flc", flc::file(160, 100, 1,
                              {frame({chunk(flc::kColor256, flc::palette_body(palette)), chunk(flc::kCopy, flc::copy_body(p))}),
                               frame({})}));
    const Bytes want = rgb_of(p, palette);
    expect_window_shows(file, dir, [&](const XwdImage& shot) {
        int bad = 0;
        for (int wy = 0; wy < 480; wy += 2) {
            for (int wx = 0; wx < 640; wx += 2) {
                const uint8_t* got = &shot.rgb[(size_t(wy) * 640 + size_t(wx)) * 3];
                static const uint8_t black[3] = {0, 0, 0};
                const bool inside = wy >= 40 && wy < 440;
                const uint8_t* exp = inside ? &want[(size_t((wy - 40) / 4) * 160 + size_t(wx / 4)) * 3] : black;
                bad += std::equal(got, got + 3, exp) ? 0 : 1;
            }
        }
        return bad;
    });
}

}  // namespace
