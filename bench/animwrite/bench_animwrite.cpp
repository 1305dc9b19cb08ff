// Frames per second of the writer for typical small changes, full-screen changes
// and noise; the optimal byte-run frame; and the file size of a sequence against
// the sum of its raw images.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "anim/far_pointers.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/screen.h"
#include "animwrite/byte_run.h"
#include "animwrite/line_delta.h"
#include "animwrite/memory_screen.h"
#include "animwrite/writer.h"
#include "pc/core/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr pc::StaticBlock kHeader{"bench_header", 128};
constexpr pc::StaticBlock kPath{"bench_path", 512};

struct Setup {
    pc::Machine machine;
    pc::MachineScope scope{machine};
    pc::FarPtr previous = screen_alloc_320x200();
    pc::FarPtr current = screen_alloc_320x200();
    pc::FarPtr buffer = far_alloc(FRAME_BUFFER_SIZE);
    pc::FarPtr header = machine.static_block(kHeader);

    void set(pc::FarPtr screen, const Bytes& pixels, const ColourMap& colours) {
        auto target = machine.memory().bytes(screen_pixels(screen), 64'000);
        std::memcpy(target.data(), pixels.data(), 64'000);
        colour_map_store(screen_colour_map(screen), colours);
    }
    pc::FarPtr path(const std::string& name) {
        const pc::FarPtr p = machine.static_block(kPath);
        auto bytes = machine.memory().bytes(p, static_cast<uint32_t>(name.size() + 1));
        std::memcpy(bytes.data(), name.c_str(), name.size() + 1);
        return p;
    }
};

// A picture with smooth areas and edges, like the frames of an animation.
Bytes scene(int t) {
    Bytes px(64'000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int v = (y / 8 + x / 16) % 4 + 16;
            const int dx = x - (60 + t * 3) % 260, dy = y - 100;
            if (dx * dx + dy * dy < 900) v = 40 + (dx + dy + 64) / 16;  // a ball
            px[y * 320 + x] = static_cast<uint8_t>(v);
        }
    return px;
}

ColourMap palette(int t) {
    ColourMap map{};
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i * 5 + t) % 64);
    return map;
}

Bytes noise(uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px(64'000);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    return px;
}

// Small changes: a sprite of 24x24 moves and two colours change.
void small_change(Bytes& px, ColourMap& map, int t) {
    const int x0 = (t * 5) % 296, y0 = (t * 3) % 176;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) px[(y0 + y) * 320 + x0 + x] = static_cast<uint8_t>(200 + (x ^ y) % 8);
    map[3 * (t % 256)] = static_cast<uint8_t>(t % 64);
    map[3 * ((t + 7) % 256) + 1] = static_cast<uint8_t>((t * 3) % 64);
}

void frames_per_second(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Builds the frame from s.previous to s.current for as long as the benchmark runs.
void measure_assemble(benchmark::State& state, Setup& s) {
    uint32_t size = 0;
    for (auto _ : state) {
        size = frame_assemble(s.buffer, screen_pixels(s.previous), screen_colour_map(s.previous),
                              screen_pixels(s.current), screen_colour_map(s.current), FRAME_TYPE_DELTA);
        benchmark::DoNotOptimize(size);
    }
    state.counters["frame bytes"] = size;
    frames_per_second(state);
}

// frame_assemble alone: the encoders and the frame builder.
void BM_AssembleSmallChanges(benchmark::State& state) {
    Setup s;
    Bytes a = scene(0);
    ColourMap ma = palette(0);
    Bytes b = a;
    ColourMap mb = ma;
    small_change(b, mb, 1);
    s.set(s.previous, a, ma);
    s.set(s.current, b, mb);
    measure_assemble(state, s);
}
BENCHMARK(BM_AssembleSmallChanges);

void BM_AssembleFullScreenChange(benchmark::State& state) {
    Setup s;
    s.set(s.previous, scene(0), palette(0));
    Bytes shifted(64'000);
    const Bytes base = scene(0);
    for (int i = 0; i < 64'000; ++i) shifted[i] = static_cast<uint8_t>(base[(i + 321) % 64'000] + 1);
    s.set(s.current, shifted, palette(1));
    measure_assemble(state, s);
}
BENCHMARK(BM_AssembleFullScreenChange);

void BM_AssembleNoise(benchmark::State& state) {
    Setup s;
    s.set(s.previous, noise(1), palette(0));
    s.set(s.current, noise(2), palette(0));
    measure_assemble(state, s);
}
BENCHMARK(BM_AssembleNoise);

// The whole path of a frame: buffer from the heap, the frame built, written through
// DOS to a host file (taken back to its start now and then, to stay small).
// 0: small changes, 1: a full-screen change, 2: noise.
void BM_WriteFrame(benchmark::State& state) {
    Setup s;
    const std::string file =
        (std::filesystem::temp_directory_path() / "kb_bench_animwrite_frames.fli").string();
    const uint16_t handle = file_create(s.path(file));
    if (handle == 0) {
        state.SkipWithError("cannot make the file");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    Bytes a = kind == 2 ? noise(1) : scene(0);
    ColourMap ma = palette(0);
    s.set(s.previous, a, ma);
    Bytes b = a;
    ColourMap mb = ma;
    if (kind == 0) small_change(b, mb, 1);
    if (kind == 1)
        for (int i = 0; i < 64'000; ++i) b[i] = static_cast<uint8_t>(a[(i + 321) % 64'000] + 1);
    if (kind == 2) b = noise(2);
    s.set(s.current, b, mb);
    AnimHeader h;
    h.frames = 1;
    anim_header_store(s.header, h);
    uint32_t written = 0;
    for (auto _ : state) {
        if (anim_write_next_frame(handle, s.header, s.current, s.previous) != ANIM_OK) {
            state.SkipWithError("write failed");
            break;
        }
        if ((++written & 255) == 0) file_seek(handle, 128, 0);
    }
    file_close(handle);
    std::filesystem::remove(file);
    frames_per_second(state);
}
BENCHMARK(BM_WriteFrame)->Arg(0)->Arg(1)->Arg(2);

// The optimal byte-run body of a file's first frame.
void BM_ByteRunFrame(benchmark::State& state) {
    Setup s;
    const int kind = static_cast<int>(state.range(0));
    Bytes px = kind == 0 ? scene(3) : noise(9);
    if (kind == 2)  // short runs everywhere: the hardest choices
        for (int i = 0; i < 64'000; ++i) px[i] = static_cast<uint8_t>((i / (1 + i % 3)) % 3);
    s.set(s.current, px, palette(0));
    pc::FarPtr end{};
    for (auto _ : state) {
        end = brun_compress_screen(screen_pixels(s.current), screen_pixels(s.current),
                                   s.buffer, 320, 200);
        benchmark::DoNotOptimize(end);
    }
    state.counters["body bytes"] = end.is_null() ? 0 : ptr_linear(end) - ptr_linear(s.buffer);
    frames_per_second(state);
}
BENCHMARK(BM_ByteRunFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A file of 200 frames of a ball over a background, its colours cycling now and
// then: bytes in the file against the raw images (64,000 pixels and 768 colour
// bytes each).
void BM_FileOfASequence(benchmark::State& state) {
    Setup s;
    const std::string file =
        (std::filesystem::temp_directory_path() / "kb_bench_animwrite.fli").string();
    constexpr int kFrames = 200;
    std::vector<Bytes> images;
    for (int t = 0; t < kFrames; ++t) images.push_back(scene(t));
    uint32_t size = 0;
    const pc::FarPtr work = screen_alloc_320x200();
    for (auto _ : state) {
        const int16_t handle = anim_create(s.path(file), s.header, 5);
        for (int t = 0; t < kFrames; ++t) {
            s.set(s.current, images[t], palette(t / 20));
            anim_write_next_frame(static_cast<uint16_t>(handle), s.header, s.current,
                                  t == 0 ? pc::FarPtr{} : s.previous);
            std::swap(s.current, s.previous);
        }
        anim_finish(static_cast<uint16_t>(handle), s.header, s.previous, work);
        file_close(static_cast<uint16_t>(handle));
        size = anim_header_load(s.header).size;
    }
    std::filesystem::remove(file);
    const double raw = double(kFrames) * (64'000 + 768);
    state.counters["file bytes"] = size;
    state.counters["raw bytes"] = raw;
    state.counters["file/raw"] = size / raw;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileOfASequence)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
