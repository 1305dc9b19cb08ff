// kolbrand's window as a user sees it, on an X server of the test's own: the picture
// scaled so that every source pixel is the same size (the rows and columns of a
// test pattern, at several window sizes), the nearest scaler of earlier versions,
// and the CRT look's scan lines where the window is tall enough for them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/screen/picture_scale.h"
#include "tests/support/files.h"
#include "tests/support/fli_builder.h"
#include "tests/support/intro_sounds.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using xtest::XwdImage;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Odd rows red, odd columns green: a window pixel's red says how much of an odd row
// it shows, its green how much of an odd column.
test_support::Image rows_and_columns() {
    test_support::Image image(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) image[std::size_t(y * kWidth + x)] = uint8_t((y & 1) | (x & 1) << 1);
    }
    return image;
}

ColourMap rows_and_columns_colours() {
    ColourMap map{};
    map[1 * 3] = 63;      // red
    map[2 * 3 + 1] = 63;  // green
    map[3 * 3] = 63;      // both
    map[3 * 3 + 1] = 63;
    return map;
}

// One channel along a line of the window: through the middle, down (rows) or
// across (columns).
std::vector<int> line_of(const XwdImage& shot, int channel, bool down) {
    std::vector<int> values;
    const int n = down ? shot.height : shot.width;
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = down ? shot.at(shot.width / 2, i) : shot.at(i, shot.height / 2);
        values.push_back(p[channel]);
    }
    return values;
}

// How many window pixels each odd source line fills, counting a blended pixel by
// its share: a window pixel goes to the odd line its middle lies in, or lies
// nearest to.
std::vector<double> odd_line_sizes(const std::vector<int>& values, int source_lines) {
    std::vector<double> sizes(std::size_t(source_lines), 0.0);
    const double scale = double(source_lines) / double(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double u = (double(i) + 0.5) * scale;
        int line = int(std::floor(u));
        if (line % 2 == 0) line += u - line < 0.5 ? -1 : 1;
        if (line >= 0 && line < source_lines) sizes[std::size_t(line)] += values[i] / 255.0;
    }
    return sizes;
}

// The most that an odd line's size differs from the size every line would have.
double largest_difference(const std::vector<int>& values, int source_lines) {
    const std::vector<double> sizes = odd_line_sizes(values, source_lines);
    const double even_size = double(values.size()) / source_lines;
    double most = 0;
    for (int line = 1; line < source_lines; line += 2) most = std::max(most, std::abs(sizes[std::size_t(line)] - even_size));
    return most;
}

// The longest run of blended pixels (neither the line's colour nor black).
int longest_blend(const std::vector<int>& values) {
    int longest = 0, run = 0;
    for (int v : values) {
        run = v > 8 && v < 247 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

class KolbrandWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xtest::have_xvfb()) GTEST_SKIP() << "Xvfb and xwd (xvfb, x11-apps) are needed";
        // A plain copy of the pixels: byte runs of a pattern without runs would make
        // a frame larger than the 64 KB one may hold.
        namespace ts = test_support;
        const ts::Image pattern = rows_and_columns();
        const ts::Bytes first = ts::frame({ts::chunk(FLI_COLOR, ts::colour_body_full(rows_and_columns_colours())),
                                           ts::chunk(FLI_COPY, ts::Bytes(pattern.begin(), pattern.end()))});
        ts::write_bytes(dir_ / "pattern.fli", ts::anim_file(1, 10, {first, ts::frame({})}));
        test_support::write_bytes(dir_ / "endless.cmf", introtest::endless_tune());
        test_support::write_bytes(dir_ / "voice.voc", introtest::voc_file(0.2));
    }

    // The window of kolbrand run with options once it shows the pattern; then Ctrl-C
    // ends the run.
    XwdImage window_with(const std::vector<std::string>& options, int scale) {
        std::vector<std::string> args = {KOLBRAND_PATH, "--window", "--cpu-mhz", "0", "--scale", std::to_string(scale)};
        args.insert(args.end(), options.begin(), options.end());
        for (const char* name : {"pattern.fli", "endless.cmf", "voice.voc"}) args.push_back((dir_ / name).string());
        const std::string out = (dir_ / "out.txt").string();
        const pid_t pid = testproc::start(args, {{"DISPLAY=" + x_.display(), xtest::without_leak_check()},
                                                 {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
                                          out, out + ".err");
        XwdImage shot;
        bool shown = false;
        for (int attempt = 0; attempt < 600 && !shown && pid > 0; ++attempt) {
            usleep(100'000);
            shown = xtest::dump_window(x_.display(), "Kolbrand Tessari", shot) && shot.width == 320 * scale &&
                    shot.height == 240 * scale && shows_the_pattern(shot);
        }
        kill(pid, SIGINT);
        EXPECT_EQ(testproc::wait_for(pid, 60'000), 0) << testproc::read_file(out + ".err");
        if (testproc::wait_for(pid, 0) < 0) kill(pid, SIGKILL);
        EXPECT_TRUE(shown) << "the window never showed the pattern";
        return shown ? shot : XwdImage{};
    }

    // Red rows and black ones down the middle, and nothing blue: the pattern, not the
    // credits.
    static bool shows_the_pattern(const XwdImage& shot) {
        int red = 0, blue = 0;
        for (int y = 0; y < shot.height; ++y) {
            const uint8_t* p = shot.at(shot.width / 4 * 2 + 1, y);
            red += p[0] > 100 ? 1 : 0;  // a scan line's edge is darker
            blue += p[2] > 20 ? 1 : 0;
        }
        return blue == 0 && red > shot.height / 4;
    }

    const test_support::TempDir temp_{"kolbrand-window"};
    const fs::path dir_ = temp_.path();
    const xtest::Xvfb x_{"1700x1300x24"};
};

TEST_F(KolbrandWindow, EverySourcePixelIsTheSameSizeAtEveryWindowSize) {
    ASSERT_NE(x_.display(), "") << "Xvfb did not start";
    struct Case {
        int scale;
        bool whole;  // whole multiples fill the window: no pixel blended
    };
    // 640x480: rows of 2.4; 960x720: 3.6; 1280x960: 4.8; 1600x1200: 6 by 5 exactly.
    for (const Case c : {Case{2, false}, Case{3, false}, Case{4, false}, Case{5, true}}) {
        const XwdImage shot = window_with({}, c.scale);
        if (shot.rgb.empty()) continue;
        const std::vector<int> rows = line_of(shot, 0, true);
        const std::vector<int> columns = line_of(shot, 1, false);
        EXPECT_LT(largest_difference(rows, kHeight), 0.35) << "rows at scale " << c.scale;
        EXPECT_LT(largest_difference(columns, kWidth), 0.35) << "columns at scale " << c.scale;
        // A row's edge is at most one pixel of blend: never a soft ramp.
        EXPECT_LE(longest_blend(rows), c.whole ? 0 : 1) << "scale " << c.scale;
        EXPECT_EQ(longest_blend(columns), 0) << "scale " << c.scale;  // 320 x 2, 3, 4 and 5
    }
}

TEST_F(KolbrandWindow, TheNearestScalerOfBeforeGivesRowsOfUnevenSize) {
    ASSERT_NE(x_.display(), "") << "Xvfb did not start";
    const XwdImage shot = window_with({"--scaler", "nearest"}, 4);
    if (shot.rgb.empty()) return;
    const std::vector<int> rows = line_of(shot, 0, true);
    // Rows of 4 and 5 pixels where every one would be 4.8, none blended.
    EXPECT_GT(largest_difference(rows, kHeight), 0.7);
    EXPECT_EQ(longest_blend(rows), 0);
}

TEST_F(KolbrandWindow, TheCrtLookDrawsScanLinesWhereALineHasThreePixels) {
    ASSERT_NE(x_.display(), "") << "Xvfb did not start";
    // 1200 rows: 3 to each of the tube's 400 lines, each dark at its edges.
    const XwdImage tall = window_with({"--crt"}, 5);
    if (!tall.rgb.empty()) {
        const std::vector<uint8_t> mask = host::scan_line_mask(tall.height);
        ASSERT_EQ(mask.size(), std::size_t(tall.height));
        const std::vector<int> rows = line_of(tall, 0, true);
        int wrong = 0;
        for (int y = 0; y < tall.height; ++y) {
            const int want = (y / 6) % 2 == 1 ? mask[std::size_t(y)] : 0;  // odd source rows are red
            wrong += std::abs(rows[std::size_t(y)] - want) > 2 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
        // Every tube line 3 pixels: full in its middle, its edges plainly darker.
        int unlike_a_line = 0;
        for (int line = 0; line < host::kTubeLines; ++line) {
            const uint8_t* l = &mask[std::size_t(line) * 3];
            unlike_a_line += l[1] == 255 && l[0] < 180 && l[2] < 180 ? 0 : 1;
        }
        EXPECT_EQ(unlike_a_line, 0);
    }
    // 960 rows: 2.4 to a line, too few: no scan lines, the same picture as without.
    const XwdImage short_crt = window_with({"--crt"}, 4);
    const XwdImage plain = window_with({}, 4);
    EXPECT_TRUE(host::scan_line_mask(960).empty());
    EXPECT_TRUE(!short_crt.rgb.empty() && short_crt.rgb == plain.rgb);
}

}  // namespace
