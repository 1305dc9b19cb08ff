// Frames per second of reading and decoding FLI files from a warm file cache, on
// virtual time: typical frames (small line deltas) and worst-case frames (full
// byte-run and full copy frames), onto a memory screen and onto the display.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "anim/decode.h"
#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Bytes;
using test_support::chunk;
using test_support::frame;
using test_support::put16;

Bytes full_colours(uint8_t shift) { return test_support::colour_body_full(test_support::ramp_colours(shift)); }

// Noise rows as literal packets of 128, 128 and 64: the largest byte-run body.
Bytes brun_noise(std::mt19937& rng) {
    Bytes b;
    for (int row = 0; row < 200; ++row) {
        // Each row is a packet count and three packets, each a negative length and that many
        // literal bytes: 1 + 129 + 129 + 65 = 324 bytes, and 200 rows make 64,800.
        b.push_back(3);
        for (int n : {128, 128, 64}) {
            b.push_back(static_cast<uint8_t>(-n));
            for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    return b;
}

// A sprite of 24x16 pixels moving across the picture: 16 rows of two packets.
Bytes lc_sprite(std::mt19937& rng, int step) {
    Bytes b;
    // At most 179, so the 16 rows end by row 195 of 200. Across, the skip of at most 199, 24
    // pixels, the skip of 10 and 12 more pixels reach column 245 of 320 at the furthest.
    const int top = (step * 3) % 180;
    put16(b, static_cast<uint16_t>(top));
    put16(b, 16);
    for (int row = 0; row < 16; ++row) {
        b.push_back(2);
        b.push_back(static_cast<uint8_t>((step * 5) % 200));
        b.push_back(24);
        for (int i = 0; i < 24; ++i) b.push_back(static_cast<uint8_t>(rng()));
        b.push_back(10);
        // In a line delta the signs are the reverse of byte-run's: the positive 24 above counts
        // literal bytes, while -12 repeats the one byte after it 12 times.
        b.push_back(static_cast<uint8_t>(-12));
        b.push_back(static_cast<uint8_t>(step));
    }
    // Keeps the body's length even. With the present shape it already is: 4 bytes of header and 16
    // rows of 30 make 484.
    if (b.size() % 2 != 0) b.push_back(0);
    return b;
}

enum class Kind { Typical, Brun, Copy };

Bytes make_file(Kind kind, int frames) {
    // A fixed seed gives the same file in every run, so that results can be compared.
    std::mt19937 rng(7);
    std::vector<Bytes> all;
    Bytes noise(SCREEN_PIXELS);
    for (uint8_t& p : noise) p = static_cast<uint8_t>(rng());
    // A full picture and all its colours come first, for the deltas to build on. The list thus
    // holds frames + 1 entries, while anim_file is given frames as the count.
    all.push_back(frame({chunk(FLI_COLOR, full_colours(0)), chunk(FLI_COPY, noise)}));
    for (int i = 1; i <= frames; ++i) {
        switch (kind) {
            case Kind::Typical:
                if (i % 8 == 0) {
                    // One colour packet: skip i colours, then set two from the six bytes. As i is
                    // a multiple of 8, its low byte is at most 248 and both colours stay below
                    // 256.
                    all.push_back(frame({chunk(FLI_COLOR, {1, 0, static_cast<uint8_t>(i), 2, 1, 2, 3, 4, 5, 6}),
                                         chunk(FLI_LC, lc_sprite(rng, i))}));
                } else {
                    all.push_back(frame({chunk(FLI_LC, lc_sprite(rng, i))}));
                }
                break;
            case Kind::Brun:
                // The largest byte-run body (64,800 bytes) leaves no room for colours.
                all.push_back(frame({chunk(FLI_BRUN, brun_noise(rng))}));
                break;
            case Kind::Copy: {
                Bytes pixels(SCREEN_PIXELS);
                for (uint8_t& p : pixels) p = static_cast<uint8_t>(rng());
                all.push_back(frame({chunk(FLI_COLOR, full_colours(static_cast<uint8_t>(i))), chunk(FLI_COPY, pixels)}));
                break;
            }
        }
    }
    return test_support::anim_file(static_cast<uint16_t>(frames), 0, all);
}

const test_support::TempDir& temp_dir() {
    static const test_support::TempDir dir("kb_bench_anim");
    return dir;
}

const char* file_name(Kind kind) {
    switch (kind) {
        case Kind::Typical: return "typical.fli";
        case Kind::Brun: return "brun.fli";
        default: return "copy.fli";
    }
}

void ensure_file(Kind kind) {
    // The library may call a benchmark several times to settle its iteration count, and the memory
    // and display variants share a file, so each kind is built once per process.
    if (std::filesystem::exists(temp_dir() / file_name(kind))) return;
    // The counts differ because the frames do: 2,000 small deltas come to about 1 MB, 100 byte-run
    // frames to over 6 MB.
    const Bytes bytes = make_file(kind, kind == Kind::Typical ? 2000 : 100);
    temp_dir().write(file_name(kind), bytes);
}

// Frames read from the file and decoded, over and over from frame 2 on.
void read_frames(benchmark::State& state, Kind kind, bool display) {
    ensure_file(kind);
    pc::MachineConfig config;
    config.current_directory = temp_dir().path();
    config.console_out = [](std::string_view) {};
    config.sound.present = false;
    pc::Machine machine(config);
    // The anim and screen calls below take no machine argument, so the scope must stand before the
    // first of them.
    pc::MachineScope scope(machine);
    video_set_mode(0x13);

    const std::string name = file_name(kind);
    static constexpr pc::StaticBlock kPath{"bench.path", 32};
    static constexpr pc::StaticBlock kHeader{"bench.header", 128};
    const pc::FarPtr path = machine.static_block(kPath);
    std::copy(name.begin(), name.end(), machine.memory().bytes(path, 32).begin());
    const pc::FarPtr header = machine.static_block(kHeader);
    const auto handle = static_cast<uint16_t>(anim_open(path, header));

    // A memory screen in far-heap blocks.
    const pc::FarPtr record = far_alloc(SCREEN_RECORD_SIZE);
    const pc::FarPtr block = far_alloc(SCREEN_PIXELS + 16);
    const pc::FarPtr map = far_alloc(COLOUR_MAP_SIZE);
    Screen s;
    s.width = 320;
    s.height = 200;
    s.bytes_per_row = 320;
    // The pixels start at offset 0 of the next paragraph, so that all 64,000 lie within one
    // segment; the 16 extra bytes pay for the step. A block at 2000h:0004h, for instance, puts
    // them at 2001h:0000h, 12 bytes in.
    s.pixels = pc::FarPtr{0, static_cast<uint16_t>(block.segment + 1)};
    s.colour_map = map;
    s.size = SCREEN_PIXELS;
    s.block = block;
    screen_store(record, s);
    const pc::FarPtr target = display ? display_screen() : record;
    const uint16_t hardware = display ? 1 : 0;

    // The handle is made signed again here, so that an error code from anim_open shows as
    // negative. Frame 1 is read before the timing starts.
    if (static_cast<int16_t>(handle) <= 0 || anim_read_frame(handle, target, hardware) != ANIM_OK) {
        state.SkipWithError("the file does not open or its first frame does not read");
        return;
    }
    // Where frame 2 begins, the place each later round returns to.
    const int32_t loop = file_tell(handle);
    // No DOS machine has 0xFFFF paragraphs free, so the request fails and value is the largest
    // free block instead.
    const uint16_t free_before = machine.dos().allocate(0xFFFF).value;
    int64_t frames = 0;
    for (auto _ : state) {
        // A failed read is first taken for the end of the file: go back to frame 2 and try once
        // more. Only a second failure in a row is an error. The seek is part of the measured time.
        if (anim_read_frame(handle, target, hardware) != ANIM_OK) {
            file_seek(handle, loop, 0);
            if (anim_read_frame(handle, target, hardware) != ANIM_OK) {
                state.SkipWithError("a frame does not read");
                break;
            }
        }
        ++frames;
    }
    const uint16_t free_after = machine.dos().allocate(0xFFFF).value;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // Both operands widen to int, so a gain shows as a negative number; 0 means that reading
    // frames left the largest free block as it was.
    state.counters["heap_paragraphs_lost"] = static_cast<double>(free_before - free_after);
    file_close(handle);
}

// The line decoders alone, on host views.
void decode_only(benchmark::State& state, Kind kind) {
    std::mt19937 rng(3);
    // Built once, outside the timed loop, so that only decoding is measured.
    const Bytes body = kind == Kind::Brun ? brun_noise(rng) : lc_sprite(rng, 5);
    std::vector<uint8_t> image(SCREEN_PIXELS);
    for (auto _ : state) {
        if (kind == Kind::Brun) {
            // The byte-run body does not say how many rows it holds, so the count is passed; the
            // line delta carries its own first row and row count.
            brun_decode_lines(body, image, 200);
        } else {
            lc_decode_lines(body, image);
        }
        // Makes the compiler treat the picture as used, or it could drop the decoding.
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The three files run first on a memory screen and then on the display: the difference within a
// pair is the cost of the target, since the file is the same.
BENCHMARK_CAPTURE(read_frames, typical_lc_memory_screen, Kind::Typical, false);
BENCHMARK_CAPTURE(read_frames, full_brun_memory_screen, Kind::Brun, false);
BENCHMARK_CAPTURE(read_frames, full_copy_memory_screen, Kind::Copy, false);
BENCHMARK_CAPTURE(read_frames, typical_lc_display, Kind::Typical, true);
BENCHMARK_CAPTURE(read_frames, full_brun_display, Kind::Brun, true);
BENCHMARK_CAPTURE(read_frames, full_copy_display, Kind::Copy, true);
// Set against the read_frames results, these show how much of a frame's time goes on files, memory
// and DOS calls rather than on decoding lines.
BENCHMARK_CAPTURE(decode_only, lc_lines, Kind::Typical);
BENCHMARK_CAPTURE(decode_only, brun_lines, Kind::Brun);

BENCHMARK_MAIN();
