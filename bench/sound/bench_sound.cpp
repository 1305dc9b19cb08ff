// How much faster than real time a CMF file and a VOC file render to WAV through
// the whole card (kit calls, drivers, chip, voice resampler, mixer, WAV file), and
// what the OPL2 chip alone costs for the same samples. The chip is the bound: the
// rest may add at most a tenth to it. Each through the default card model's output
// stage and with none (the bare samples): what the card's analogue stage costs.
//
//   bench_sound [MUSIC.cmf VOICE.voc]
// By default: the demo tune of the build, and a minute of voice at 11,025 Hz made
// here (the demo voice is too short to time well).
#include <fmt/format.h>

#include <algorithm>
#include <time.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/sbplay/player.h"
#include "bench/chip_alone.h"
#include "bench/cpu_time.h"
#include "host/files/wav_writer.h"
#include "pc/card/card_model.h"
#include "pc/card/opl2.h"
#include "pc/card/output_stage.h"
#include "pc/card/sound_blaster.h"
#include "pc/core/machine.h"
#include "tests/support/voc_builder.h"

namespace {

// The CPU time of this thread: what a busy host takes from the others does not
// count against either side.
// The whole card runs on two threads (the machine's and the chip's): it is timed
// by the wall clock, as a user waits for it. The chip alone is one thread's time.
struct WallClock {
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

double seconds_since(double t0) { return WallClock::now() - t0; }

struct Render {
    double seconds = 0;  // host time
    uint64_t samples = 0;
    std::vector<pc::OplCapture::Write> writes;
    bool ok = false;
};

// The whole card, as sbplay --wav runs it.
Render render_to_wav(const std::string& file, const std::filesystem::path& wav_path, pc::CardModel model) {
    Render r;
    pc::MachineConfig config;
    config.sound.model = model;
    config.time_base = pc::TimeBase::Virtual;
    config.console_out = [](std::string_view) {};
    const double t0 = WallClock::now();
    {
        pc::Machine machine(config);
        pc::MachineScope scope(machine);
        pc::SoundBlaster& card = *pc::sound_blaster(machine);
        host::WavWriter wav(wav_path, pc::kOplHz);
        const auto take_audio = [&] { card.take_output([&](std::span<const int16_t> block) { wav.write(block); }); };
        card.start_capture();
        sbplay::PlayHooks hooks;
        hooks.on_progress = [&](pc::Cycles) { take_audio(); };
        const sbplay::PlayResult result = sbplay::play_file(file, hooks);
        machine.wait(sbplay::kTail);
        machine.flush_devices();
        take_audio();
        wav.close();
        r.ok = result.ok;
        r.samples = card.mixer().position();
        r.writes = card.capture()->writes();
    }
    r.seconds = seconds_since(t0);
    return r;
}

double chip_alone(const Render& r) { return benchsupport::chip_alone_seconds(r.samples, r.writes); }

// A minute of 8-bit PCM at 11,025 Hz: a slow sweep under a vowel-like buzz.
std::string make_voice_file() {
    constexpr uint32_t kRate = 11'025;
    constexpr uint32_t kSamples = kRate * 60;
    // Type 1 blocks hold at most 16 MB; a minute fits in one.
    std::vector<uint8_t> samples(kSamples);
    double phase = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2 * M_PI * (200 + 1800 * t / 60) / kRate;
        const double v = 0.5 * std::sin(phase) + 0.25 * std::sin(3 * phase) + 0.1 * std::sin(7 * phase);
        samples[i] = static_cast<uint8_t>(128 + std::lround(90 * v));
    }
    const std::vector<uint8_t> f =
        test_support::VocFile().sound(static_cast<uint8_t>(256 - 1'000'000 / kRate), 0, samples).end().bytes;
    const auto path = std::filesystem::temp_directory_path() / "bench_sound_minute.voc";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return {};
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    std::fclose(out);
    return ok ? path.string() : std::string{};
}

// The whole card's host seconds for file on model, the median of pairs each run
// with the chip alone right after it, under the same load.
bool bench(const std::string& label, const std::string& file, pc::CardModel model, double& median_seconds) {
    const auto wav = std::filesystem::temp_directory_path() / fmt::format("bench_sound_{}.wav", label);
    constexpr int kPairs = 7;
    std::vector<double> ratios, whole, chip;
    Render r;
    for (int i = 0; i < kPairs; ++i) {
        r = render_to_wav(file, wav, model);
        if (!r.ok) {
            std::fprintf(stderr, "bench_sound: %s does not play\n", file.c_str());
            return false;
        }
        const double c = chip_alone(r);
        whole.push_back(r.seconds);
        chip.push_back(c);
        ratios.push_back(r.seconds / c);
    }
    std::filesystem::remove(wav);
    std::sort(ratios.begin(), ratios.end());
    const double overhead = ratios[kPairs / 2] - 1.0;
    const double audio = static_cast<double>(r.samples) / pc::kOplHz;
    std::sort(whole.begin(), whole.end());
    median_seconds = whole[kPairs / 2];
    std::printf("%-4s --card %-5s %5.1f s of audio: whole card to WAV %5.1f x real time, the chip alone %5.1f x "
                "(best runs); the rest adds %+5.1f %% (median pair) %s\n",
                label.c_str(), std::string(pc::card_model_name(model)).c_str(), audio, audio / whole.front(),
                audio / *std::min_element(chip.begin(), chip.end()), overhead * 100.0,
                overhead <= 0.10 ? "within a tenth" : "OVER a tenth");
    return true;
}

// The file on the default card model and on none; then what the model costs.
bool bench_models(const std::string& label, const std::string& file) {
    double with_model = 0, bare = 0;
    const pc::CardModel model = pc::SoundCardConfig{}.model;
    if (!bench(label, file, pc::CardModel::None, bare) || !bench(label, file, model, with_model)) return false;
    std::printf("%-4s --card %s takes %.2f times as long as --card none (median runs)\n", label.c_str(),
                std::string(pc::card_model_name(model)).c_str(), with_model / bare);
    return true;
}

// What the default model's output stage adds to the chip's thread: a minute of
// FM and voice through it, in the mixer's blocks, on one thread's time.
void bench_output_stage() {
    const auto samples = static_cast<std::size_t>(60 * pc::kOplHz);
    constexpr std::size_t kBlock = 512;
    std::vector<int16_t> fm(kBlock), out(kBlock);
    std::vector<float> voice(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
        fm[i] = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
        voice[i] = static_cast<float>(6000 * std::sin(0.013 * static_cast<double>(i)));
    }
    pc::OutputStage stage(pc::analogue_stage(pc::SoundCardConfig{}.model), pc::kOplHz);
    const double t0 = benchsupport::thread_cpu_seconds();
    uint64_t clipped = 0;
    for (std::size_t done = 0; done < samples; done += kBlock) clipped += stage.mix(fm, voice, out);
    const double seconds = benchsupport::thread_cpu_seconds() - t0;
    std::printf("the output stage of --card %s alone: %.0f x real time%s\n",
                std::string(pc::card_model_name(pc::SoundCardConfig{}.model)).c_str(), 60 / seconds,
                clipped == 1 ? " " : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::string music = KOLBRAND_BENCH_DEMO_DIR "/kolbrand.cmf";
    std::string voice;
    if (argc == 3) {
        music = argv[1];
        voice = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_sound [MUSIC.cmf VOICE.voc]\n");
        return 2;
    }
    const bool made = voice.empty();
    if (made) voice = make_voice_file();
    const bool ok = bench_models("cmf", music) && bench_models("voc", voice);
    bench_output_stage();
    if (made) std::filesystem::remove(voice);
    return ok ? 0 : 1;
}
