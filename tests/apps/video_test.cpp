// A recording's video.mp4 as a player takes it, read back with ffmpeg and ffprobe:
// its picture at 320 x 200 with 4:3 pixels, its colour tags, every frame on the
// VGA's own 70.086 Hz grid, and each frame the picture the recording's timeline
// says was on screen at that time, in the DAC's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fli_builder.h"
#include "tests/support/intro_sounds.h"
#include "tests/support/png_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ts = test_support;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 3;
// The VGA's frame: 359,200 dots of 25,175,000 a second, 1,796 / 125,875 s.
constexpr int64_t kTimeScale = 125'875;
constexpr int64_t kTicksPerFrame = 1'796;

// Blocks of 8 x 8 pixels, each of one colour chosen by seed.
ts::Image blocks(uint32_t seed) {
    ts::Image image(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t block = uint32_t(y / 8 * 40 + x / 8);
            image[std::size_t(y * kWidth + x)] = uint8_t((block * 37 + seed * 101) % 256);
        }
    }
    return image;
}

// Saturated colours all round the wheel, where a wrong matrix or range shows most.
ColourMap wheel() {
    ColourMap map{};
    for (std::size_t i = 0; i < 256; ++i) {
        map[i * 3] = uint8_t(i * 5 % 64);
        map[i * 3 + 1] = uint8_t(i * 11 % 64);
        map[i * 3 + 2] = uint8_t(i * 23 % 64);
    }
    return map;
}

std::map<std::string, std::string> stream_fields(const std::string& video, const std::string& stream) {
    const testproc::Result r = testproc::run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_streams",
                                              "-of", "default=noprint_wrappers=1", video});
    std::map<std::string, std::string> fields;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

struct TimelineRow {
    double ms = 0;
    std::string frame;  // the picture's PNG in frames/, or "" before the first
};

std::vector<TimelineRow> timeline_of(const fs::path& rec) {
    std::vector<TimelineRow> rows;
    std::istringstream in(testproc::read_file((rec / "timeline.tsv").string()));
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() >= 3) rows.push_back({std::stod(cells[0]), cells[2]});
    }
    return rows;
}

// A mode 13h picture's PNG as RGB; empty for a text screen's.
std::vector<uint8_t> rgb_of_png(const fs::path& png) {
    const testpng::Image image = testpng::read(png);
    if (image.width != kWidth || image.height != kHeight || image.palette.empty()) return {};
    std::vector<uint8_t> rgb;
    rgb.reserve(kFrameBytes);
    for (uint8_t index : image.pixels) {
        rgb.insert(rgb.end(), image.palette.begin() + index * 3, image.palette.begin() + index * 3 + 3);
    }
    return rgb;
}

class RecordingVideo : public ::testing::Test {
protected:
    void SetUp() override {
        if (testproc::find_program("ffmpeg").empty() || testproc::find_program("ffprobe").empty()) {
            GTEST_SKIP() << "the video and its reading need ffmpeg and ffprobe";
        }
        // Pictures that stay up for 5/70 s.
        ts::write_bytes(dir_ / "blocks.fli", ts::anim_file_of({blocks(1), blocks(2), blocks(3)}, wheel(), 5));
        ts::write_bytes(dir_ / "endless.cmf", introtest::endless_tune());
        ts::write_bytes(dir_ / "voice.voc", introtest::voc_file(0.2));
    }

    const ts::TempDir temp_{"kolbrand-video"};
    const fs::path dir_ = temp_.path();
};

TEST_F(RecordingVideo, EachFrameIsThePictureOnScreenAtItsVgaTimeInTheDacsColours) {
    const fs::path rec = dir_ / "rec";
    const testproc::Result run =
        testproc::run({KOLBRAND_PATH, "--cpu-mhz", "0", "--record", rec.string(), "--max-seconds", "2",
                       (dir_ / "blocks.fli").string(), (dir_ / "endless.cmf").string(), (dir_ / "voice.voc").string()},
                      {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string video = (rec / "video.mp4").string();
    ASSERT_TRUE(fs::exists(video));

    // The picture's own pixels, 5 wide to 6 tall on a 4:3 screen; RGB tagged as the
    // DAC's sRGB at full range, so that a player converts nothing it should not.
    std::map<std::string, std::string> v = stream_fields(video, "v");
    EXPECT_EQ(v["width"], "320");
    EXPECT_EQ(v["height"], "200");
    EXPECT_EQ(v["sample_aspect_ratio"], "5:6");
    EXPECT_EQ(v["display_aspect_ratio"], "4:3");
    EXPECT_EQ(v["color_space"], "gbr");
    EXPECT_EQ(v["color_range"], "pc");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "iec61966-2-1");
    EXPECT_EQ(v["time_base"], "1/125875");
    EXPECT_EQ(v["r_frame_rate"], "125875/1796");
    std::map<std::string, std::string> a = stream_fields(video, "a");
    EXPECT_EQ(a["codec_name"], "flac");
    EXPECT_EQ(a["sample_rate"], "49716");

    // Every frame's time a whole number of VGA frames: frame n at n x 1,796 / 125,875 s.
    const testproc::Result probe = testproc::run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                                  "packet=pts", "-of", "csv=p=0", video});
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::vector<int64_t> pts;
    std::istringstream in(probe.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) pts.push_back(std::stoll(line));
    }
    std::sort(pts.begin(), pts.end());
    ASSERT_GT(pts.size(), 10u);
    for (int64_t p : pts) EXPECT_EQ(p % kTicksPerFrame, 0) << "a frame at " << p << " / " << kTimeScale << " s";

    // The frames as a player decodes them, in order, one for each packet.
    const fs::path raw = dir_ / "frames.rgb";
    const testproc::Result decode = testproc::run({"ffmpeg", "-v", "error", "-nostdin", "-i", video, "-map", "0:v",
                                                   "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                                   "file:" + raw.string()});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::string frames = testproc::read_file(raw.string());
    ASSERT_EQ(frames.size(), pts.size() * kFrameBytes);

    const std::vector<TimelineRow> timeline = timeline_of(rec);
    ASSERT_FALSE(timeline.empty());
    std::map<std::string, std::vector<uint8_t>> pictures;
    int compared = 0, black = 0, before_any = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double ms = double(pts[i]) * 1000.0 / kTimeScale;
        // The last change at or before the frame's time; none too close to call.
        const TimelineRow* shown = nullptr;
        bool close_call = false;
        for (const TimelineRow& row : timeline) {
            close_call = close_call || std::abs(row.ms - ms) < 0.01;
            if (row.ms <= ms) shown = &row;
        }
        if (shown == nullptr || close_call) continue;
        const auto* got = reinterpret_cast<const uint8_t*>(frames.data() + i * kFrameBytes);
        if (shown->frame.empty()) {
            // Black before the first picture.
            black += std::all_of(got, got + kFrameBytes, [](uint8_t c) { return c < 4; }) ? 1 : 0;
            ++before_any;
            continue;
        }
        auto [it, made] = pictures.try_emplace(shown->frame);
        if (made) it->second = rgb_of_png(rec / "frames" / shown->frame);
        const std::vector<uint8_t>& want = it->second;
        if (want.empty()) continue;  // a text screen, averaged down to the frame
        // Close to the picture everywhere: the codec's small error, never a shifted
        // colour or another picture.
        uint64_t total = 0;
        int worst = 0;
        for (std::size_t k = 0; k < kFrameBytes; ++k) {
            const int d = std::abs(int(got[k]) - int(want[k]));
            total += uint64_t(d);
            worst = std::max(worst, d);
        }
        EXPECT_LT(double(total) / kFrameBytes, 2.0) << "frame at " << ms << " ms, " << shown->frame;
        EXPECT_LE(worst, 40) << "frame at " << ms << " ms, " << shown->frame;
        ++compared;
    }
    EXPECT_EQ(black, before_any);
    EXPECT_GT(compared, 10);
    EXPECT_GE(pictures.size(), 3u);
}

}  // namespace
