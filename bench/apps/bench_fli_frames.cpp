// How long `fli frames FILE --raw OUT` takes against ffmpeg decoding the same file to
// raw RGB24, each as a whole process with its start-up, and the ratio.
//   bench_fli_frames [FILE...]   (default: clips made here)
// Output to /dev/null measures the decoders; to a file, the kernel's page cache too.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fli_clip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Wall time of one run of argv, in milliseconds; negative when it failed.
double run_ms(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> p;
    for (auto& a : args) p.push_back(a.data());
    p.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, p[0], &actions, nullptr, p.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median_ms(const std::vector<std::string>& argv, int runs) {
    std::vector<double> t;
    run_ms(argv);  // warm the caches
    for (int i = 0; i < runs; ++i) {
        const double ms = run_ms(argv);
        if (ms < 0) return -1;
        t.push_back(ms);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A clip of n frames: a square moving over a still picture, and, with cycle, colours
// that change in every frame as colour-cycling animations do.
fs::path make_clip(const fs::path& dir, int n, bool cycle) {
    flitest::Clip clip;
    for (int i = 0; i < n; ++i) {
        clip.images.push_back(flitest::pattern(i % 20));
        clip.colours.push_back(flitest::colours(cycle ? i : 0));
    }
    const flitest::Bytes bytes = flitest::clip_file(clip, 5);
    const fs::path path = dir / (std::to_string(n) + (cycle ? "-cycling" : "-still") + ".fli");
    test_support::write_bytes(path, bytes);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::temp_directory_path() / ("bench_fli_frames_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) {
        files = {make_clip(dir, 100, false), make_clip(dir, 100, true), make_clip(dir, 1000, false)};
    }
    const std::string out = (dir / "out.rgb").string();
    constexpr int kRuns = 21;
    std::printf("%-28s %-9s %10s %10s %7s\n", "file", "to", "fli ms", "ffmpeg ms", "ratio");
    for (const fs::path& file : files) {
        for (const std::string& target : {std::string("/dev/null"), out}) {
            // Every frame, the ring frame too, as ffmpeg decodes them.
            const double ours = median_ms({FLI_PATH, "frames", "-y", file.string(), "--raw", target, "--ring"}, kRuns);
            const double theirs = median_ms({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.string(),
                                             "-f", "rawvideo", "-pix_fmt", "rgb24", target},
                                            kRuns);
            const char* where = target == out ? "file" : "/dev/null";
            if (theirs < 0) {
                std::printf("%-28s %-9s %10.2f %10s %7s\n", file.filename().c_str(), where, ours, "-", "-");
            } else {
                std::printf("%-28s %-9s %10.2f %10.2f %6.1fx\n", file.filename().c_str(), where, ours, theirs,
                            theirs / ours);
            }
        }
    }
    fs::remove_all(dir);
    return 0;
}
