// A large FLC through the tools against ffmpeg and ffprobe on the same file, each as
// a whole process with its start-up: `fli frames --raw` against ffmpeg to raw RGB24,
// `fli info` against `ffprobe -count_frames`, and `fli convert` to GIF against ffmpeg
// to GIF. The file is made here: every frame a picture of noise in byte runs (the
// first with its palette), so that every pixel changes in every frame.
//   bench_flc_big [--runs N] [--frames N] [--size WxH] [--keep FILE]
// Defaults: 3 runs, 400 frames of 1280x1024 (529 MB). Each figure is the run of median
// wall time after one that warms the caches; CPU is user + system time of all the
// process's threads; max RSS its largest resident set, which shows whether the file
// is held whole.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/apps/process_cost.h"
#include "tests/support/flc_builder.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::Cost;
namespace flc = test_support::flc;

// Written a frame at a time, so that making the file costs a frame's memory.
bool make_file(const fs::path& path, int frames, uint16_t width, uint16_t height) {
    std::mt19937 random(1);
    const auto noise_frame = [&](bool palette) {
        flc::Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height)};
        for (uint8_t& v : picture.pixels) v = uint8_t(random() >> 24);
        std::vector<test_support::Bytes> chunks;
        if (palette) chunks.push_back(test_support::chunk(flc::kColor256, flc::palette_body(flc::gradient(1))));
        chunks.push_back(test_support::chunk(flc::kBrun, flc::brun_body(picture)));
        return test_support::frame(chunks);
    };
    const test_support::Bytes first = noise_frame(true);
    // The header with frame 2's offset after the first frame; its size set at the end.
    test_support::Bytes header = flc::file(width, height, uint16_t(frames), {first});
    header.resize(128);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto put = [&](const test_support::Bytes& b) { out.write(reinterpret_cast<const char*>(b.data()), long(b.size())); };
    put(header);
    put(first);
    for (int i = 1; i < frames; ++i) put(noise_frame(false));
    put(first);  // the ring frame: back to the first picture
    const auto size = uint32_t(out.tellp());
    const uint8_t size_le[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(size_le), 4);
    return bool(out.flush());
}

void row(const char* what, const Cost& ours, const Cost& theirs) {
    if (!ours.ok || !theirs.ok) {
        std::printf("%-22s %s failed\n", what, ours.ok ? "the peer" : "ours");
        return;
    }
    std::printf("%-22s %9.0f %9.0f %6.2fx %9.0f %9.0f %7ld MB %7ld MB\n", what, ours.wall * 1e3, theirs.wall * 1e3,
                theirs.wall / ours.wall, ours.cpu * 1e3, theirs.cpu * 1e3, ours.max_rss / 1024,
                theirs.max_rss / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    int frames = 400;
    unsigned width = 1280, height = 1024;
    fs::path kept;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--frames") {
            frames = std::clamp(std::atoi(argv[i + 1]), 1, 65535);
        } else if (option == "--size") {
            if (std::sscanf(argv[i + 1], "%ux%u", &width, &height) != 2 || width == 0 || height == 0 ||
                width > 8192 || height > 8192) {
                std::fprintf(stderr, "--size: WxH, each 1 to 8192\n");
                return 2;
            }
        } else if (option == "--keep") {
            kept = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: bench_flc_big [--runs N] [--frames N] [--size WxH] [--keep FILE]\n");
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("bench_flc_big_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = kept.empty() ? dir / "big.flc" : kept;
    if (!fs::exists(file) &&
        !benchsupport::made_in_child([&] { return make_file(file, frames, uint16_t(width), uint16_t(height)); })) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%s: %d frames of %ux%u, %.0f MB\n", file.filename().c_str(), frames, width, height,
                double(fs::file_size(file)) / 1e6);
    std::printf("%-22s %9s %9s %7s %9s %9s %10s %10s\n", "", "ours ms", "peer ms", "ratio", "ours CPU", "peer CPU",
                "ours RSS", "peer RSS");
    const std::string in = file.string();
    row("frames --raw / ffmpeg",
        benchsupport::median_cost({FLI_PATH, "frames", "-y", in, "--raw", "/dev/null", "--ring"}, runs),
        benchsupport::median_cost(
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in, "-f", "rawvideo", "-pix_fmt", "rgb24",
             "/dev/null"},
            runs));
    row("info / ffprobe", benchsupport::median_cost({FLI_PATH, "info", in}, runs),
        benchsupport::median_cost({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                                   in},
                                  runs));
    const std::string gif = (dir / "out.gif").string();
    row("convert GIF / ffmpeg", benchsupport::median_cost({FLI_PATH, "convert", "-y", in, gif}, runs),
        benchsupport::median_cost({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in, gif}, runs));
    fs::remove_all(dir);
    return 0;
}
