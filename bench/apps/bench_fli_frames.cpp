// How fast `fli frames FILE --raw OUT` is against ffmpeg decoding the same file to
// raw RGB24, each as a whole process with its start-up, and against the bound: how
// many frames of 64,000 bytes this machine copies in memory a second.
//   bench_fli_frames [--runs N] [FILE...]   (default: the demo animation and clips of
//                                            2,000 frames made here)
// Output to /dev/null measures the decoders; to a file, the kernel's page cache too.
// Each figure is the median of N runs (default 21) after one that warms the caches;
// max RSS is the largest resident set of the process. "of bound" is the frames a
// second of the whole run against the copy bound; "past start", the same with the
// start-up of fli (a run on a file of one frame) taken off.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/apps/process_cost.h"
#include "tests/support/files.h"
#include "tests/support/fli_clip.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::Cost;

// Frames of 64,000 bytes copied a second, from one buffer to another that both stay
// in the cache: the most any decoder of 320x200 frames could give.
double copy_bound_frames_per_second() {
    std::vector<uint8_t> from(64000, 1), to(64000);
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    while (seconds < 0.3) {
        for (int i = 0; i < 1000; ++i) {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
        frames += 1000;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(to.data());
    return double(frames) / seconds;
}

// The frames of a FLIC file by its header, the ring frame counted (fli frames
// writes it too); 0 where the header cannot be read.
int frames_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uint8_t header[8] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    return (header[6] | header[7] << 8) + 1;
}

// A clip of n frames: a square moving over a still picture, and, with cycle, colours
// that change in every frame as colour-cycling animations do.
fs::path make_clip(const fs::path& dir, int n, bool cycle) {
    const fs::path path = dir / (std::to_string(n) + (cycle ? "-cycling" : "-still") + ".fli");
    benchsupport::made_in_child([&] {
        flitest::Clip clip;
        for (int i = 0; i < n; ++i) {
            clip.images.push_back(flitest::pattern(i % 20));
            clip.colours.push_back(flitest::colours(cycle ? i : 0));
        }
        test_support::write_bytes(path, flitest::clip_file(clip, 5));
        return true;
    });
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path dir = fs::temp_directory_path() / ("bench_fli_frames_" + std::to_string(getpid()));
    fs::create_directories(dir);
    int runs = 21;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        files = {fs::path(KOLBRAND_DEMO_DIR) / "kolbrand.fli", make_clip(dir, 2000, false), make_clip(dir, 2000, true)};
    }
    // What a run costs before its first frame, measured on a file of one frame.
    const Cost start_up = benchsupport::median_cost({FLI_PATH, "frames", "-y", make_clip(dir, 1, false).string(), "--raw",
                                                     "/dev/null"},
                                                    runs);
    const double bound = copy_bound_frames_per_second();
    std::printf("copy bound: %.0f frames of 64,000 bytes a second; fli frames starts in %.2f ms\n", bound,
                start_up.wall * 1e3);
    const std::string out = (dir / "out.rgb").string();
    std::printf("%-22s %6s %-9s %9s %9s %7s %10s %8s %10s %9s %9s\n", "file", "frames", "to", "fli ms", "ffmpeg ms",
                "ratio", "frames/s", "of bound", "past start", "fli RSS", "ffmpeg RSS");
    for (const fs::path& file : files) {
        const int frames = frames_of(file);
        for (const std::string& target : {std::string("/dev/null"), out}) {
            // Every frame, the ring frame too, as ffmpeg decodes them.
            const Cost ours =
                benchsupport::median_cost({FLI_PATH, "frames", "-y", file.string(), "--raw", target, "--ring"}, runs);
            const Cost theirs = benchsupport::median_cost({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                                           file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                                                           target},
                                                          runs);
            const char* where = target == out ? "file" : "/dev/null";
            if (!ours.ok) {
                std::printf("%-22s %6d %-9s fli frames failed\n", file.filename().c_str(), frames, where);
                continue;
            }
            const double rate = frames / ours.wall;
            std::printf("%-22s %6d %-9s %9.2f ", file.filename().c_str(), frames, where, ours.wall * 1e3);
            if (theirs.ok) {
                std::printf("%9.2f %6.1fx ", theirs.wall * 1e3, theirs.wall / ours.wall);
            } else {
                std::printf("%9s %7s ", "-", "-");
            }
            // The frames a second once running: the start-up taken off.
            const double running = (frames - 1) / std::max(1e-6, ours.wall - start_up.wall);
            std::printf("%10.0f %7.1f%% %9.1f%% %6ld MB ", rate, 100 * rate / bound, 100 * running / bound,
                        ours.max_rss / 1024);
            if (theirs.ok) {
                std::printf("%6ld MB\n", theirs.max_rss / 1024);
            } else {
                std::printf("%9s\n", "-");
            }
        }
    }
    fs::remove_all(dir);
    return 0;
}
