// fli convert and the picture sizing of convert and encode, run as the user runs
// them: FLI to GIF and back, FLI to video (held against ffprobe), video to FLI,
// pictures of other sizes and shapes onto the 4:3 screen, an FLI to standard
// output, and what --fps says.
#include <gif_lib.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/files/png_writer.h"
#include "tests/support/flc_builder.h"
#include "tests/support/fli_clip.h"
#include "tests/support/png_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using flitest::Bytes;

const std::string kFli = FLI_PATH;

// Frames the player shows at speed, to the rate: one a delay of speed x 65 x 256
// timer cycles, at most one a retrace.
double seconds_a_frame(int speed) { return std::max(speed * 16640.0 / 1'193'182.0, 800.0 * 449 / 25'175'000.0); }

class Convert : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        return temp_.write(name, bytes).string();
    }
    // The cases write their outputs again and again, so every command that writes
    // replaces them (-y); what it is without -y is in manners_test.cpp.
    testproc::Result fli(std::vector<std::string> args) {
        testproc::with_yes(args);
        args.insert(args.begin(), kFli);
        return testproc::run(args);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Every frame of an FLI as the library decodes it, the ring frame last: indexed
    // PNGs read back (indices and palette).
    std::vector<testpng::Image> frames_of(const std::string& file) {
        const std::string out = path(fs::path(file).filename().string() + ".frames");
        const testproc::Result r = fli({"frames", file, out, "--ring"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<testpng::Image> frames;
        for (int n = 1; fs::exists(fs::path(out) / frame_name(n)); ++n) frames.push_back(testpng::read(fs::path(out) / frame_name(n)));
        return frames;
    }
    // Frame 1 of an FLI as RGB24.
    Bytes first_rgb(const std::string& file) {
        const testproc::Result r = fli({"frames", file, "--raw", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Bytes(r.out.begin(), r.out.begin() + long(std::min<size_t>(r.out.size(), 320 * 200 * 3)));
    }
    static std::string frame_name(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", n);
        return name;
    }

    const test_support::TempDir temp_{"convert_test"};
    const fs::path dir = temp_.path();
};

bool have_ffmpeg() { return !testproc::find_program("ffmpeg").empty() && !testproc::find_program("ffprobe").empty(); }

// A clip of n frames whose square moves, its colours changing at frame 3.
flitest::Clip moving(int n) {
    flitest::Clip clip;
    for (int i = 0; i < n; ++i) {
        clip.images.push_back(flitest::pattern(i));
        clip.colours.push_back(flitest::colours(i >= 2 ? 1 : 0));
    }
    return clip;
}

// The speed as encode's summary names it.
std::string fmt_speed(int speed) { return "speed " + std::to_string(speed) + " "; }

// The delays of a GIF's frames, in hundredths of a second.
std::vector<int> gif_delays(const std::string& file) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    std::vector<int> delays;
    if (!gif) return delays;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            delays.push_back(gcb.DelayTime);
        }
    }
    DGifCloseFile(gif, &error);
    return delays;
}

TEST_F(Convert, FliToGifAndBackGivesTheSameFramesPalettesAndPace) {
    for (int speed : {1, 5, 7}) {
        SCOPED_TRACE(speed);
        const std::string clip = write("clip.fli", flitest::clip_file(moving(10), int16_t(speed)));
        const testproc::Result to_gif = fli({"convert", clip, path("clip.gif")});
        ASSERT_EQ(to_gif.status, 0) << to_gif.err;
        const testproc::Result back = fli({"convert", path("clip.gif"), path("back.fli")});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_NE(back.out.find(fmt_speed(speed)), std::string::npos) << back.out;

        const auto original = frames_of(clip);
        const auto returned = frames_of(path("back.fli"));
        ASSERT_EQ(original.size(), 11u);  // and the ring frame
        ASSERT_EQ(returned.size(), original.size());
        for (size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(returned[i].pixels, original[i].pixels) << "frame " << i + 1;
            EXPECT_EQ(returned[i].palette, original[i].palette) << "frame " << i + 1;
        }
        // Each delay within a hundredth of the player's, and the rounding carried:
        // the loop lasts as long as the player's to the nearest hundredth.
        const std::vector<int> delays = gif_delays(path("clip.gif"));
        ASSERT_EQ(delays.size(), 10u);
        const double exact = 100.0 * seconds_a_frame(speed);
        int total = 0;
        for (int d : delays) {
            EXPECT_LT(std::abs(d - exact), 1.0) << d;
            total += d;
        }
        EXPECT_EQ(total, std::lround(10 * exact));
    }
}

// GIF out holds of each frame only the rectangle that changed on the screen (an
// index, or its colour), with what stays inside it transparent where that is
// shorter: no larger than gifsicle -O3 makes it where gifsicle cannot merge equal
// colours, and the same frames back.
TEST_F(Convert, AGifHoldsWhatChangedAndIsNoLargerThanGifsicleMakesIt) {
    flitest::Clip clip;
    for (int i = 0; i < 12; ++i) {
        clip.images.push_back(flitest::pattern(i % 6));
        clip.colours.push_back(flitest::colours(i == 7 ? 1 : 0));
    }
    clip.images[9] = clip.images[8];  // a frame in which nothing changes
    const std::string fli_clip = write("clip.fli", flitest::clip_file(clip, 5));
    const testproc::Result r = fli({"convert", fli_clip, path("clip.gif")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Frame 2 moved the square: only the rectangle it covered then and now.
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path("clip.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 12);
    const GifImageDesc& second = gif->SavedImages[1].ImageDesc;
    EXPECT_EQ(second.Left, 40);
    EXPECT_EQ(second.Top, 20);
    EXPECT_EQ(second.Width, 41);
    EXPECT_EQ(second.Height, 37);
    EXPECT_EQ(gif->SavedImages[9].ImageDesc.Width * gif->SavedImages[9].ImageDesc.Height, 1);
    // The colours change at frame 8: all of it, with a table of its own.
    EXPECT_EQ(gif->SavedImages[7].ImageDesc.Width, 320);
    EXPECT_NE(gif->SavedImages[7].ImageDesc.ColorMap, nullptr);
    DGifCloseFile(gif, &error);

    const auto original = frames_of(fli_clip);
    const testproc::Result back = fli({"convert", path("clip.gif"), path("back.fli")});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto returned = frames_of(path("back.fli"));
    ASSERT_EQ(returned.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        EXPECT_TRUE(returned[i].pixels == original[i].pixels) << "frame " << i + 1;
        EXPECT_TRUE(returned[i].palette == original[i].palette) << "frame " << i + 1;
    }

    if (testproc::find_program("gifsicle").empty()) GTEST_SKIP() << "gifsicle is not installed";
    const testproc::Result o3 = testproc::run({"gifsicle", "-O3", path("clip.gif"), "-o", path("o3.gif")});
    ASSERT_EQ(o3.status, 0) << o3.err;
    EXPECT_LE(fs::file_size(path("clip.gif")), fs::file_size(path("o3.gif")));
}

// --aspect 4:3: the GIF has the screen's shape, every row of the frames there and
// every fifth shown twice; it shapes GIFs only.
TEST_F(Convert, AGifOfTheScreensShape) {
    const std::string fli_clip = write("clip.fli", flitest::clip_file(moving(3), 5));
    const testproc::Result r = fli({"convert", fli_clip, path("screen.gif"), "--aspect", "4:3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("as GIF of 320x240"), std::string::npos) << r.out;
    const auto frames = frames_of(fli_clip);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path("screen.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 320);
    EXPECT_EQ(gif->SHeight, 240);
    const SavedImage& first = gif->SavedImages[0];
    ASSERT_EQ(first.ImageDesc.Height, 240);
    for (int y = 0; y < 240; ++y) {
        const int from = (2 * y + 1) * 200 / 480;
        ASSERT_TRUE(std::equal(first.RasterBits + y * 320, first.RasterBits + (y + 1) * 320,
                               frames[0].pixels.begin() + from * 320))
            << "row " << y;
    }
    DGifCloseFile(gif, &error);
    // A taller shape repeats columns instead.
    const testproc::Result tall = fli({"convert", fli_clip, path("tall.gif"), "--aspect", "2:1"});
    EXPECT_NE(tall.out.find("as GIF of 400x200"), std::string::npos) << tall.out;
    const testproc::Result not_gif = fli({"convert", fli_clip, path("x.fli"), "--aspect", "4:3"});
    EXPECT_EQ(not_gif.status, 1);
    EXPECT_NE(not_gif.err.find("--aspect shapes a GIF only"), std::string::npos) << not_gif.err;
    const testproc::Result bad = fli({"convert", fli_clip, path("y.gif"), "--aspect", "4x3"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("4x3 is not a shape"), std::string::npos) << bad.err;
}

TEST_F(Convert, FliToVideoHasTheFramesAtThePlayersRate) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string clip = write("clip.fli", flitest::clip_file(moving(10), 7));
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.webm"}) {
        const testproc::Result r = fli({"convert", clip, path(name)});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const testproc::Result probe = testproc::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                      "-show_entries", "stream=nb_read_frames,duration,width,height",
                                                      "-of", "csv=p=0", path(name)});
        ASSERT_EQ(probe.status, 0) << probe.err;
        int width = 0, height = 0, frames = 0;
        char duration[32] = {};
        ASSERT_EQ(std::sscanf(probe.out.c_str(), "%d,%d,%31[^,],%d", &width, &height, duration, &frames), 4) << probe.out;
        EXPECT_EQ(frames, 10) << name;
        EXPECT_EQ(width * 3, height * 4) << name;  // shown at 4:3
        if (std::string(name) == "clip.mp4") {
            EXPECT_NEAR(std::atof(duration), 10 * seconds_a_frame(7), 0.001);
        }
    }
    // The whole run's length, from the streams' timestamps, in any container.
    const testproc::Result probe = testproc::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                  "csv=p=0", path("clip.mkv")});
    EXPECT_NEAR(std::atof(probe.out.c_str()), 10 * seconds_a_frame(7), 0.002) << probe.out;
}

TEST_F(Convert, AGeneratedVideoBecomesAnFliThatPlaysAsLong) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Two seconds at 25 frames a second, 16:9, with moving colours.
    const testproc::Result made = testproc::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                 "testsrc2=size=480x270:rate=25:duration=2", "-pix_fmt", "yuv420p",
                                                 path("made.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;
    const testproc::Result r = fli({"convert", path("made.mp4"), path("made.fli")});
    ASSERT_EQ(r.status, 0) << r.err;
    // 25 frames a second is nearest speed 3; the video is shown at that pace, so it
    // lasts its 2 s: 48 frames at 23.9 a second.
    EXPECT_NE(r.out.find("48 frames, speed 3 "), std::string::npos) << r.out;
    const testproc::Result info = fli({"info", path("made.fli")});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("verdict: plays through its ring frame"), std::string::npos) << info.out;
    const auto frames = frames_of(path("made.fli"));
    ASSERT_EQ(frames.size(), 49u);
    EXPECT_EQ(frames.back().pixels, frames.front().pixels);
    EXPECT_NE(frames[1].pixels, frames[0].pixels);
    // 16:9 under --fit: black bars above and below, the picture between.
    const Bytes rgb = first_rgb(path("made.fli"));
    auto at = [&](int x, int y) { return &rgb[size_t(y * 320 + x) * 3]; };
    EXPECT_EQ(at(160, 10)[0] + at(160, 10)[1] + at(160, 10)[2], 0);
    EXPECT_GT(at(160, 100)[0] + at(160, 100)[1] + at(160, 100)[2], 0);
}

// Pixels of the screen that are lit, in an RGB24 frame.
struct Extent {
    int left = 320, right = -1, top = 200, bottom = -1;
};
Extent lit(const Bytes& rgb) {
    Extent e;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (rgb[size_t(y * 320 + x) * 3] < 128) continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

TEST_F(Convert, AVideosPixelShapeIsKept) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // 720x576 of pixels 16 wide to 15 tall is 4:3: it fills the screen under --fit,
    // where the same pixels taken as square would leave bars at the sides.
    const testproc::Result made = testproc::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                 "color=c=white:size=720x576:rate=25:duration=0.2,setsar=16/15",
                                                 "-pix_fmt", "yuv420p", path("pal.mp4")});
    ASSERT_EQ(made.status, 0) << made.err;
    const testproc::Result r = fli({"convert", path("pal.mp4"), path("pal.fli")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Extent e = lit(first_rgb(path("pal.fli")));
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.right, 319);
    EXPECT_EQ(e.top, 0);
    EXPECT_EQ(e.bottom, 199);
}

// A white disc on black, width x height square pixels.
Bytes disc(int width, int height, double cx, double cy, double radius) {
    Bytes rgb(size_t(width) * height * 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) std::fill_n(rgb.begin() + long((y * width + x) * 3), 3, 255);
    return rgb;
}

TEST_F(Convert, ACircleStaysRoundOnThe43Screen) {
    ASSERT_TRUE(host::write_rgb_png(dir / "circle.png", 640, 480, disc(640, 480, 320, 240, 200)));
    const testproc::Result r = fli({"encode", path("circle.fli"), path("circle.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Extent e = lit(first_rgb(path("circle.fli")));
    const double across = e.right - e.left + 1, down = e.bottom - e.top + 1;
    // 400 of 640 across is 200 pixels; 400 of 480 down is 166.7 rows; each pixel is
    // 5 wide to 6 tall, so the two are one length on the screen.
    EXPECT_NEAR(across, 200, 1.5);
    EXPECT_NEAR(down, 166.7, 1.5);
    EXPECT_NEAR(across * 5 / (down * 6), 1.0, 0.015);
    EXPECT_NEAR((e.left + e.right) / 2.0, 159.5, 0.6);
    EXPECT_NEAR((e.top + e.bottom) / 2.0, 99.5, 0.6);

    // 320x240 of square pixels is the screen's shape: it fills it with no bars.
    ASSERT_TRUE(host::write_rgb_png(dir / "white.png", 320, 240, Bytes(320 * 240 * 3, 255)));
    ASSERT_EQ(fli({"encode", path("white.fli"), path("white.png")}).status, 0);
    const Bytes white = first_rgb(path("white.fli"));
    EXPECT_EQ(std::count(white.begin(), white.end(), uint8_t(255)), long(white.size()));
}

TEST_F(Convert, FitCropAndStretchPlaceAWidePicture) {
    // 640x360 (16:9): the left 80 columns red, the right 80 blue, green between.
    Bytes rgb(640 * 360 * 3, 0);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) rgb[size_t(y * 640 + x) * 3 + (x < 80 ? 0 : x >= 560 ? 2 : 1)] = 255;
    ASSERT_TRUE(host::write_rgb_png(dir / "wide.png", 640, 360, rgb));
    struct Case {
        const char* option;
        int first_row;      // of the picture; above it black
        int red_columns;    // at the left
        uint8_t left_green; // column 0's green
    };
    for (const Case& c : {Case{"--fit", 25, 40, 0}, Case{"--crop", 0, 0, 255}, Case{"--stretch", 0, 40, 0}}) {
        SCOPED_TRACE(c.option);
        const testproc::Result r = fli({"encode", path("wide.fli"), path("wide.png"), c.option});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes screen = first_rgb(path("wide.fli"));
        auto px = [&](int x, int y) { return &screen[size_t(y * 320 + x) * 3]; };
        if (c.first_row > 0) {
            EXPECT_EQ(px(160, c.first_row - 1)[1], 0);
            EXPECT_EQ(px(160, 199 - c.first_row + 1)[1], 0);
        }
        EXPECT_EQ(px(160, c.first_row)[1], 255);
        EXPECT_EQ(px(160, 199 - c.first_row)[1], 255);
        int red = 0;
        while (red < 320 && px(red, 100)[0] > 128) ++red;
        EXPECT_EQ(red, c.red_columns);
        EXPECT_EQ(px(0, 100)[1], c.left_green);
    }
    const testproc::Result both = fli({"encode", path("wide.fli"), path("wide.png"), "--crop", "--stretch"});
    EXPECT_EQ(both.status, 2);
}

TEST_F(Convert, EncodeToStandardOutputWritesTheSameFile) {
    const flitest::Clip clip = moving(3);
    std::vector<std::string> images;
    for (size_t i = 0; i < clip.images.size(); ++i) {
        const auto palette = host::palette_from_dac(std::span<const uint8_t, 768>(clip.colours[i].data(), 768));
        images.push_back(path("frame" + std::to_string(i) + ".png"));
        ASSERT_TRUE(host::write_indexed_png(images.back(), 320, 200, clip.images[i], palette));
    }
    std::vector<std::string> direct = {"encode", path("direct.fli")};
    direct.insert(direct.end(), images.begin(), images.end());
    ASSERT_EQ(fli(direct).status, 0);
    std::vector<std::string> piped = {"encode", "-"};
    piped.insert(piped.end(), images.begin(), images.end());
    const testproc::Result r = fli(piped);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, testproc::read_file(path("direct.fli")));
    EXPECT_FALSE(fs::exists("-"));
    // convert takes "-" the same way.
    const testproc::Result converted = fli({"convert", path("direct.fli"), "-"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, r.out);
}

TEST_F(Convert, AJpegComesInThroughFfmpeg) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // A 640x480 photograph's shape: the screen's, filled; its colour survives JPEG.
    const testproc::Result made = testproc::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                 "color=c=0x3080C0:size=640x480", "-frames:v", "1", path("blue.jpg")});
    ASSERT_EQ(made.status, 0) << made.err;
    const testproc::Result r = fli({"encode", path("blue.fli"), path("blue.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes rgb = first_rgb(path("blue.fli"));
    ASSERT_EQ(rgb.size(), 320u * 200 * 3);
    for (size_t at : {size_t{0}, rgb.size() / 2, rgb.size() - 3}) {
        EXPECT_NEAR(rgb[at], 0x30, 8);
        EXPECT_NEAR(rgb[at + 1], 0x80, 8);
        EXPECT_NEAR(rgb[at + 2], 0xC0, 8);
    }
}

TEST_F(Convert, RefusedAndClampedPacesSaySo) {
    const std::string clip = write("clip.fli", flitest::clip_file(moving(2), 5));
    ASSERT_TRUE(host::write_rgb_png(dir / "one.png", 320, 200, Bytes(320 * 200 * 3, 90)));
    const std::string image = path("one.png");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // in the one line on standard error; empty: nothing
    };
    const Case cases[] = {
        {{"encode", path("a.fli"), image, "--fps", "0"}, 2, "0 is not a rate: give frames per second above 0 (a file keeps 0.1423 to 70.09"},
        {{"encode", path("a.fli"), image, "--fps", "-3"}, 2, "0.1423 to 70.09"},
        {{"encode", path("a.fli"), image, "--fps", "fast"}, 2, "0.1423 to 70.09"},
        {{"encode", path("a.fli"), image, "--speed", "505"}, 2, "from 0 to 504"},
        {{"encode", path("a.fli"), image, "--fps", "500"}, 0, "fli encode: --fps 500 is faster than the display shows frames: 70.09"},
        {{"encode", path("a.fli"), image, "--fps", "0.01"}, 0, "fli encode: --fps 0.01 is slower than a file can go: 0.1423"},
        {{"convert", clip, path("b.fli"), "--fps", "100"}, 0, "fli convert: --fps 100 is faster"},
        {{"convert", clip, path("b.fli"), "--fps", "0"}, 2, "0.1423 to 70.09"},
        {{"encode", path("a.fli"), image, "--fps", "14"}, 0, ""},
    };
    for (const Case& c : cases) {
        const testproc::Result r = fli(c.args);
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            if (c.status == 0) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            }
        }
    }
}

TEST_F(Convert, InputsAndOutputsItCannotTakeAreRefused) {
    const std::string clip = write("clip.fli", flitest::clip_file(moving(2), 5));
    const std::string text = write("text.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"convert", text, path("a.gif")}, "text.txt"},
        {{"convert", path("gone.fli"), path("a.gif")}, "No such file"},
        {{"convert", clip, path("a.avi")}, "give .fli, .flc, .gif, .mp4, .webm, .mkv or a folder"},
        {{"convert", clip, clip}, "overwrite the input"},
    };
    for (const Case& c : cases) {
        const testproc::Result r = fli(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("a.gif")));
    EXPECT_FALSE(fs::exists(path("a.avi")));
    EXPECT_EQ(testproc::read_file(clip).size(), flitest::clip_file(moving(2), 5).size());
}

TEST_F(Convert, FramesAsAFolderOfPngs) {
    const std::string clip = write("clip.fli", flitest::clip_file(moving(3), 5));
    const testproc::Result r = fli({"convert", clip, path("out") + "/"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto frames = frames_of(clip);
    for (int n = 1; n <= 3; ++n) {
        const testpng::Image png = testpng::read(dir / "out" / frame_name(n));
        EXPECT_EQ(png.pixels, frames[size_t(n - 1)].pixels) << n;
        EXPECT_EQ(png.palette, frames[size_t(n - 1)].palette) << n;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / frame_name(4)));  // the ring frame is the loop, not a picture
}

// A GIF of 320x200 written with giflib: a global palette and frames of rectangles,
// each with its disposal and transparent index.
struct GifRect {
    int left, top, width, height;
    uint8_t index;
    int disposal;
    int transparent = NO_TRANSPARENT_COLOR;
};
bool write_gif(const std::string& file, const std::vector<GifRect>& rects) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    if (!gif) return false;
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool ok = EGifPutScreenDesc(gif, 320, 200, 8, 0, map) == GIF_OK;
    for (const GifRect& r : rects) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = r.disposal;
        gcb.DelayTime = 7;
        gcb.TransparentColor = r.transparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        ok = ok && EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, nullptr) == GIF_OK;
        std::vector<GifPixelType> line(size_t(r.width), r.index);
        line[0] = 0;  // each rectangle's first column is index 0: black, or see-through
        for (int y = 0; y < r.height && ok; ++y) ok = EGifPutLine(gif, line.data(), r.width) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

TEST_F(Convert, AGifsFramesAreLaidAsAViewerLaysThem) {
    // 1: all red. 2: a blue square over it, then taken back to the background.
    // 3: a green square, then taken back to what was before it. 4: a red square
    // whose first column is see-through, over what 3 left.
    ASSERT_TRUE(write_gif(path("laid.gif"), {{0, 0, 320, 200, 1, DISPOSE_DO_NOT},
                                             {10, 10, 50, 50, 2, DISPOSE_BACKGROUND},
                                             {100, 100, 20, 20, 3, DISPOSE_PREVIOUS},
                                             {200, 50, 30, 30, 1, DISPOSE_DO_NOT, 0}}));
    const testproc::Result r = fli({"convert", path("laid.gif"), path("laid.fli")});
    ASSERT_EQ(r.status, 0) << r.err;
    const testproc::Result frames = fli({"frames", path("laid.fli"), "--raw", "-", "--ring"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    ASSERT_EQ(frames.out.size(), 5u * 320 * 200 * 3);
    enum Colour { black, red, blue, green };
    auto colour_at = [&](int frame, int x, int y) {
        const auto* p = reinterpret_cast<const uint8_t*>(frames.out.data()) + (size_t(frame) * 64'000 + size_t(y) * 320 + size_t(x)) * 3;
        if (p[0] > 128) return red;
        if (p[1] > 128) return green;
        if (p[2] > 128) return blue;
        return black;
    };
    struct Case {
        int frame, x, y;
        Colour colour;
    };
    for (const Case& c : {Case{0, 0, 0, black}, Case{0, 5, 5, red},  // column 0 of frame 1 is index 0
                          Case{1, 30, 30, blue}, Case{1, 10, 30, black}, Case{1, 5, 5, red},
                          Case{2, 30, 30, black}, Case{2, 110, 110, green}, Case{2, 5, 5, red},
                          Case{3, 110, 110, red}, Case{3, 30, 30, black}, Case{3, 200, 60, red},
                          Case{3, 210, 60, red}, Case{4, 30, 30, red}}) {
        EXPECT_EQ(colour_at(c.frame, c.x, c.y), c.colour) << "frame " << c.frame + 1 << " at " << c.x << "," << c.y;
    }
}

TEST_F(Convert, AGifThatFfmpegMadeComesInAsFfmpegDecodesIt) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // ffmpeg's GIFs keep one palette and draw only what changes, over transparency.
    const testproc::Result made =
        testproc::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x200:rate=10:duration=1", "-vf",
                       "split[a][b];[a]palettegen[p];[b][p]paletteuse", path("made.gif")});
    ASSERT_EQ(made.status, 0) << made.err;
    const testproc::Result r = fli({"convert", path("made.gif"), path("made.fli")});
    ASSERT_EQ(r.status, 0) << r.err;
    const testproc::Result reference =
        testproc::run({"ffmpeg", "-v", "error", "-i", path("made.gif"), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const testproc::Result ours = fli({"frames", path("made.fli"), "--raw", "-", "--ring"});
    ASSERT_EQ(ours.status, 0) << ours.err;
    const size_t frame = 320 * 200 * 3;
    ASSERT_EQ(reference.out.size(), 10 * frame);
    ASSERT_EQ(ours.out.size(), 11 * frame);  // and the ring frame
    // At the display's 6 bits a component.
    size_t differ = 0;
    for (size_t i = 0; i < reference.out.size(); ++i) differ += (uint8_t(reference.out[i]) >> 2) != (uint8_t(ours.out[i]) >> 2);
    EXPECT_EQ(differ, 0u);
}

}  // namespace

namespace {

namespace flc = test_support::flc;

// An FLC comes in through the FLIC reader: its frames, their indices and its 8-bit
// palette (to the FLI's 6 bits), at its pace in ms.
TEST_F(Convert, AnFlcBecomesAnFliWithItsFramesAndColours) {
    std::vector<flc::Picture> pictures = {flc::noise(320, 200, 1)};
    pictures.push_back(flc::changed(pictures[0], 2));
    pictures.push_back(flc::changed(pictures[1], 3));
    const flc::Palette palette = flc::gradient(4);
    const std::vector<Bytes> frames = flc::ring(pictures, palette);
    flc::HeaderOptions options;
    options.speed = 70;  // ms: speed 5 of the FLI's 13.95 ms units
    const std::string clip = write("clip.flc", flc::file(320, 200, 3, frames, options));
    const testproc::Result r = fli({"convert", clip, path("clip.fli")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(fmt_speed(5)), std::string::npos) << r.out;
    const auto out = frames_of(path("clip.fli"));
    ASSERT_EQ(out.size(), 4u);  // and the ring frame
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].pixels, pictures[i].pixels) << "frame " << i + 1;
        for (size_t k = 0; k < 768; ++k) {
            const uint8_t six = palette[k] >> 2;
            ASSERT_EQ(out[i].palette[k], uint8_t(six << 2 | six >> 4)) << "frame " << i + 1 << " entry " << k / 3;
        }
    }
}

// FLC out: an FLC keeps its size, its 8-bit colours and its delay in ms unless
// --fit asks for the screen; an FLI goes to FLC and back with the same frames.
TEST_F(Convert, FlcOutKeepsSizeColoursAndPace) {
    std::vector<flc::Picture> pictures = {flc::noise(101, 61, 1)};
    pictures.push_back(flc::changed(pictures[0], 2));
    const flc::Palette palette = flc::gradient(5);
    const std::vector<Bytes> frames = flc::ring(pictures, palette);
    flc::HeaderOptions options;
    options.speed = 40;
    const std::string clip = write("odd.flc", flc::file(101, 61, 2, frames, options));
    const testproc::Result r = fli({"convert", clip, path("again.flc")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 frames of 101x61 as FLC, 40 ms a frame"), std::string::npos) << r.out;
    const auto out = frames_of(path("again.flc"));
    ASSERT_EQ(out.size(), 3u);  // and the ring frame
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].width, 101);
        EXPECT_EQ(out[i].pixels, pictures[i % 2].pixels) << "frame " << i + 1;
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), out[i].palette.begin())) << "frame " << i + 1;
    }
    const testproc::Result info = fli({"info", path("again.flc")});
    EXPECT_NE(info.out.find("kind    FLC (AF12)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("flags   3"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("verdict: plays through its ring frame"), std::string::npos) << info.out;

    const testproc::Result fitted = fli({"convert", "--fit", clip, path("screen.flc")});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_NE(fitted.out.find("of 320x200 as FLC"), std::string::npos) << fitted.out;

    for (int speed : {1, 5, 9}) {
        SCOPED_TRACE(speed);
        const std::string fli_clip = write("clip.fli", flitest::clip_file(moving(6), int16_t(speed)));
        const testproc::Result to_flc = fli({"convert", fli_clip, path("clip.flc")});
        ASSERT_EQ(to_flc.status, 0) << to_flc.err;
        // The player's delay to the nearest ms (at most one frame a retrace, 14.27 ms).
        const long ms = std::lround(1000 * seconds_a_frame(speed));
        EXPECT_NE(to_flc.out.find(fmt::format("{} ms a frame", ms)), std::string::npos) << to_flc.out;
        const testproc::Result back = fli({"convert", path("clip.flc"), path("back.fli")});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_NE(back.out.find(fmt_speed(speed)), std::string::npos) << back.out;
        const auto original = frames_of(fli_clip);
        const auto returned = frames_of(path("back.fli"));
        ASSERT_EQ(returned.size(), original.size());
        for (size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(returned[i].pixels, original[i].pixels) << "frame " << i + 1;
            EXPECT_EQ(returned[i].palette, original[i].palette) << "frame " << i + 1;
        }
    }
}

}  // namespace

namespace {

// A file whose first frame sets no colours shows the adapter's palette after the
// mode set until one does, in convert as in the player and fli frames.
TEST_F(Convert, AnFliWithoutColoursInItsFirstFrameKeepsTheAdaptersPalette) {
    const test_support::Image image = test_support::pattern(7);
    const std::string clip = write("plain.fli", flitest::file({flitest::frame({flitest::brun_chunk(image)}),
                                                               flitest::frame({})},
                                                              5, 1));
    const testproc::Result r = fli({"convert", clip, path("plain.gif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const testproc::Result back = fli({"convert", path("plain.gif"), path("back.fli")});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto original = frames_of(clip);
    const auto returned = frames_of(path("back.fli"));
    ASSERT_FALSE(original.empty());
    ASSERT_FALSE(returned.empty());
    EXPECT_EQ(returned[0].pixels, original[0].pixels);
    EXPECT_EQ(returned[0].palette, original[0].palette);
}

}  // namespace
