// The recorder running the demo intro on virtual time, against the bound: the OPL2
// chip rendering the same samples with the same register writes on its own. Prints
// both speeds as multiples of real time and their ratio, through the default card
// model's output stage and with none. Then, in turns, the demo recorded without its
// video, with it, and with the video of the nearest scaler, each in the CPU time of
// every thread and of ffmpeg, against the chip's for the same run. Then the whole
// recording, video included, of the demo and of the same run without its animation
// (the intro switches modes thousands of times): their wall times and ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/chip_alone.h"
#include "host/record/recorder.h"
#include "intro/intro.h"
#include "pc/card/sound_blaster.h"
#include "pc/core/machine.h"
#include "sound/sound.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    double machine_seconds = 0;
    double wall_seconds = 0;
    double cpu_seconds = 0;  // every thread's, and ffmpeg's
    uintmax_t video_bytes = 0;
    uint64_t samples = 0;
    std::vector<pc::OplCapture::Write> writes;  // what the chip was given
};

// The CPU time of this process (all its threads) and of the children it has waited
// for (ffmpeg).
double process_cpu_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += double(t.tv_sec) + double(t.tv_usec) * 1e-6;
    }
    return total;
}

const fs::path kDemo = KOLBRAND_DEMO_DIR;

// The intro on the demo's music and voice and the given animation, recorded.
void run_recorded(pc::Machine& machine, host::Recorder& recorder, const std::string& animation) {
    recorder.follow_status(music_status(), voice_status());
    machine.set_host(&recorder);
    std::vector<std::string> words = {"KOLBRAND.EXE", animation, (kDemo / "kolbrand.cmf").string(),
                                      (kDemo / "kolbrand.voc").string()};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    intro_main(4, argv.data());
    recorder.finish(machine);
}

// The recorder for out; the benchmark cannot go on without one.
std::unique_ptr<host::Recorder> open_recorder(const fs::path& out, bool video,
                                              host::Scaler scaler = host::Scaler::sharp) {
    host::Error error;
    std::unique_ptr<host::Recorder> recorder = host::Recorder::open({out, video, {}, scaler}, error);
    if (!recorder) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        std::exit(1);
    }
    return recorder;
}

// The demo recorded into out through that card model: without a video, or with the
// one that scaler makes.
Result record_demo(const fs::path& out, pc::CardModel model,
                   std::optional<host::Scaler> video = std::nullopt) {
    const double cpu_before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    Result r;
    {
        const std::unique_ptr<host::Recorder> made =
            open_recorder(out, video.has_value(), video.value_or(host::Scaler::sharp));
        host::Recorder& recorder = *made;
        pc::MachineConfig config;
        config.sound.model = model;
        config.console_out = recorder.console_sink();
        pc::Machine machine(config);
        pc::MachineScope scope(machine);
        pc::SoundBlaster& card = *pc::sound_blaster(machine);
        card.start_capture();
        run_recorded(machine, recorder, (kDemo / "kolbrand.fli").string());
        r.machine_seconds = static_cast<double>(machine.now()) / pc::kPitHz;
        r.samples = machine.now() / pc::kCyclesPerOplSample;
        r.writes = card.capture()->writes();
    }
    r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu_seconds = process_cpu_seconds() - cpu_before;
    std::error_code ec;
    r.video_bytes = fs::exists(out / "video.mp4") ? fs::file_size(out / "video.mp4", ec) : 0;
    return r;
}

void BM_RecorderOnTheDemoIntro(benchmark::State& state, pc::CardModel card) {
    const fs::path out = fs::temp_directory_path() / ("kolbrand-bench-" + std::to_string(getpid()));
    Result last;
    double chip = 0;
    for (auto _ : state) {
        last = record_demo(out, card);
        chip = benchsupport::chip_alone_seconds(last.samples, last.writes);
        state.SetIterationTime(last.wall_seconds);
    }
    fs::remove_all(out);
    state.counters["intro_seconds"] = last.machine_seconds;
    state.counters["recorder_x_realtime"] = last.machine_seconds / last.wall_seconds;
    state.counters["chip_x_realtime"] = last.machine_seconds / chip;
    // The bound is the chip: 1.0 would be the chip's own speed.
    state.counters["recorder_vs_chip"] = chip / last.wall_seconds;
}
BENCHMARK_CAPTURE(BM_RecorderOnTheDemoIntro, sb2, pc::CardModel::Sb2)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecorderOnTheDemoIntro, none, pc::CardModel::None)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What the video costs: the demo recorded without it, with it and with the nearest
// scaler's, in turns, so that a busy host weighs on all three alike; the chip alone
// on the same run is the bound. The goal: the video within twice the chip's CPU.
void BM_RecordingWithAndWithoutItsVideo(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / ("kolbrand-bench-cost-" + std::to_string(getpid()));
    enum { kNone, kSharp, kNearest, kKinds };
    const std::array<std::optional<host::Scaler>, kKinds> kinds = {std::nullopt, host::Scaler::sharp,
                                                                   host::Scaler::nearest};
    std::array<std::vector<double>, kKinds> cpu, wall;
    std::array<uintmax_t, kKinds> bytes{};
    std::vector<double> chip;
    for (auto _ : state) {
        double turn = 0;
        for (int k = 0; k < kKinds; ++k) {
            fs::remove_all(out);
            const Result r = record_demo(out, pc::CardModel::Sb2, kinds[std::size_t(k)]);
            cpu[std::size_t(k)].push_back(r.cpu_seconds);
            wall[std::size_t(k)].push_back(r.wall_seconds);
            bytes[std::size_t(k)] = r.video_bytes;
            turn += r.wall_seconds;
            if (k == kNone) chip.push_back(benchsupport::chip_alone_seconds(r.samples, r.writes));
        }
        state.SetIterationTime(turn);
    }
    fs::remove_all(out);
    const double chip_s = median(chip);
    const double without = median(cpu[kNone]);
    state.counters["chip_cpu_s"] = chip_s;
    state.counters["no_video_cpu_s"] = without;
    state.counters["no_video_wall_s"] = median(wall[kNone]);
    for (const auto& [k, name] : {std::pair{kSharp, "sharp"}, std::pair{kNearest, "nearest"}}) {
        const double with = median(cpu[std::size_t(k)]);
        const std::string prefix = name;
        state.counters[prefix + "_cpu_s"] = with;
        state.counters[prefix + "_wall_s"] = median(wall[std::size_t(k)]);
        state.counters[prefix + "_MB"] = double(bytes[std::size_t(k)]) / 1e6;
        // The video's own CPU against the chip's: at most 2 is the goal.
        state.counters[prefix + "_video_vs_chip"] = (with - without) / chip_s;
    }
}
BENCHMARK(BM_RecordingWithAndWithoutItsVideo)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// A whole recording with its video (where ffmpeg is there); its wall time in seconds.
double record_with_video(const fs::path& out, const std::string& animation) {
    const auto start = std::chrono::steady_clock::now();
    {
        const std::unique_ptr<host::Recorder> made = open_recorder(out, true);
        host::Recorder& recorder = *made;
        pc::MachineConfig config;
        config.console_out = recorder.console_sink();
        pc::Machine machine(config);
        pc::MachineScope scope(machine);
        run_recorded(machine, recorder, animation);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RecordingWithVideoOfAManyPictureRun(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / ("kolbrand-bench-video-" + std::to_string(getpid()));
    const std::string demo_animation = (kDemo / "kolbrand.fli").string();
    double demo = 0;
    double missing = 0;
    for (auto _ : state) {
        demo = record_with_video(out, demo_animation);
        missing = record_with_video(out, (out.parent_path() / "no-such-animation.fli").string());
        state.SetIterationTime(missing);
    }
    fs::remove_all(out);
    state.counters["demo_s"] = demo;
    state.counters["no_animation_s"] = missing;
    // At least 1: the run of thousands of mode switches records as fast as the demo.
    state.counters["demo_vs_no_animation"] = demo / missing;
}
BENCHMARK(BM_RecordingWithVideoOfAManyPictureRun)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
