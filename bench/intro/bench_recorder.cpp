// The recorder running the demo intro on virtual time, against the bound: the OPL2
// chip rendering the same number of samples on its own. Prints both speeds as
// multiples of real time and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/recorder.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "pc/opl2.h"
#include "sound/sound.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    double machine_seconds = 0;
    double wall_seconds = 0;
};

Result record_demo(const fs::path& out) {
    const fs::path demo = KOLBRAND_DEMO_DIR;
    host::Recorder recorder(host::RecorderOptions{out, false});
    pc::MachineConfig config;
    config.console_out = recorder.console_sink();
    const auto start = std::chrono::steady_clock::now();
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    recorder.follow_status(music_status(), voice_status());
    machine.set_host(&recorder);
    std::vector<std::string> words = {"KOLBRAND.EXE", (demo / "kolbrand.fli").string(),
                                      (demo / "kolbrand.cmf").string(),
                                      (demo / "kolbrand.voc").string()};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    intro_main(4, argv.data());
    recorder.finish(machine);
    const auto end = std::chrono::steady_clock::now();
    return {static_cast<double>(machine.now()) / pc::kPitHz,
            std::chrono::duration<double>(end - start).count()};
}

double chip_seconds_for(double machine_seconds) {
    pc::Opl2 chip;
    // A sounding chord, so that nothing is idle that the intro's music keeps busy.
    const uint8_t regs[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00},
                               {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x77}, {0x83, 0x77},
                               {0xA0, 0x44}, {0xB0, 0x32}, {0xBD, 0xC0}};
    for (const auto& r : regs) chip.write(r[0], r[1], 0);
    const auto samples = static_cast<uint64_t>(machine_seconds * pc::kOplHz);
    std::vector<int16_t> block(1024);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < samples; done += block.size()) {
        chip.generate(block);
        benchmark::DoNotOptimize(block.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RecorderOnTheDemoIntro(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / ("kolbrand-bench-" + std::to_string(getpid()));
    Result last;
    double chip = 0;
    for (auto _ : state) {
        last = record_demo(out);
        chip = chip_seconds_for(last.machine_seconds);
        state.SetIterationTime(last.wall_seconds);
    }
    fs::remove_all(out);
    state.counters["intro_seconds"] = last.machine_seconds;
    state.counters["recorder_x_realtime"] = last.machine_seconds / last.wall_seconds;
    state.counters["chip_x_realtime"] = last.machine_seconds / chip;
    // The bound is the chip: 1.0 would be the chip's own speed.
    state.counters["recorder_vs_chip"] = chip / last.wall_seconds;
}
BENCHMARK(BM_RecorderOnTheDemoIntro)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
