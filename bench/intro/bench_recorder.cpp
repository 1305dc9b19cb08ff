// The recorder running the demo intro on virtual time, against the bound: the OPL2
// chip rendering the same samples with the same register writes on its own. Prints
// both speeds as multiples of real time and their ratio, through the default card
// model's output stage and with none. Then the whole recording,
// video included, of the demo and of the same run without its animation (the intro
// switches modes thousands of times): their wall times and ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
    uint64_t samples = 0;
    std::vector<pc::OplCapture::Write> writes;  // what the chip was given
};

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
std::unique_ptr<host::Recorder> open_recorder(const fs::path& out, bool video) {
    host::Error error;
    std::unique_ptr<host::Recorder> recorder = host::Recorder::open({out, video, {}}, error);
    if (!recorder) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        std::exit(1);
    }
    return recorder;
}

Result record_demo(const fs::path& out, pc::CardModel model) {
    const std::unique_ptr<host::Recorder> made = open_recorder(out, false);
    host::Recorder& recorder = *made;
    pc::MachineConfig config;
    config.sound.model = model;
    config.console_out = recorder.console_sink();
    const auto start = std::chrono::steady_clock::now();
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    pc::SoundBlaster& card = *pc::sound_blaster(machine);
    card.start_capture();
    run_recorded(machine, recorder, (kDemo / "kolbrand.fli").string());
    const auto end = std::chrono::steady_clock::now();
    Result r;
    r.machine_seconds = static_cast<double>(machine.now()) / pc::kPitHz;
    r.wall_seconds = std::chrono::duration<double>(end - start).count();
    r.samples = machine.now() / pc::kCyclesPerOplSample;
    r.writes = card.capture()->writes();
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
