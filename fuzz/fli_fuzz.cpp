// Any bytes as an FLI file: opened with anim_open and read frame by frame onto the
// display (hardware on) and onto a memory screen, then played for a few passes, for
// at most 15 ms of machine time: polling the retrace costs a
// port access a cycle, so a longer budget is spent waiting.
#include <cstdint>
#include <filesystem>
#include <string>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "fuzz/fuzz_machine.h"

namespace {

constexpr pc::Cycles kBudget = pc::kPitHz * 15 / 1000;

std::filesystem::path g_dir;

constexpr pc::StaticBlock kPath{"fuzz.path", 64};
constexpr pc::StaticBlock kHeader{"fuzz.header", ANIM_HEADER_SIZE};

// s and its terminator, at most the block's size.
pc::FarPtr place_text(pc::Machine& m, const pc::StaticBlock& block, const std::string& s) {
    const pc::FarPtr p = m.static_block(block);
    if (s.size() >= block.size) return pc::FarPtr{};
    auto bytes = m.memory().bytes(p, static_cast<uint32_t>(s.size() + 1));
    std::copy(s.begin(), s.end(), bytes.begin());
    bytes[s.size()] = 0;
    return p;
}

// A 320x200 Screen in far-heap blocks, as a writer would make one.
struct MemoryScreen {
    pc::FarPtr record, block, map;
};

MemoryScreen make_screen() {
    MemoryScreen s{far_alloc(SCREEN_RECORD_SIZE), far_alloc(SCREEN_PIXELS + 16), far_alloc(COLOUR_MAP_SIZE)};
    if (s.record.is_null() || s.block.is_null() || s.map.is_null()) return s;
    Screen r;
    r.width = 320;
    r.height = 200;
    r.bytes_per_row = 320;
    r.pixels = pc::FarPtr{0, static_cast<uint16_t>(s.block.segment + 1)};
    r.colour_map = s.map;
    r.size = SCREEN_PIXELS;
    r.block = s.block;
    screen_store(s.record, r);
    return s;
}

void free_screen(const MemoryScreen& s) {
    far_free(s.map);
    far_free(s.block);
    far_free(s.record);
}

int16_t few_passes(int16_t frame_counter, int16_t /*frame_count*/, int16_t loop_count) {
    return frame_counter < 64 && loop_count < 3 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = pc::fuzzing::work_folder("kb_fli_fuzz");
    pc::MachineConfig config;
    config.current_directory = g_dir;
    config.sound.present = false;
    pc::fuzzing::process_machine(std::move(config));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::fuzzing::write_file(g_dir / "f.fli", {data, size});
    pc::fuzzing::process_machine().run(kBudget, [](pc::Machine& machine) {
        const pc::FarPtr path = place_text(machine, kPath, "f.fli");
        const pc::FarPtr header = machine.static_block(kHeader);
        video_set_mode(0x13);

        const int16_t opened = anim_open(path, header);
        if (opened <= 0) return;
        const auto handle = static_cast<uint16_t>(opened);
        while (anim_read_frame(handle, display_screen(), 1) == ANIM_OK) {
        }
        const MemoryScreen screen = make_screen();
        if (!screen.record.is_null() && file_seek(handle, ANIM_HEADER_SIZE, 0) == ANIM_HEADER_SIZE) {
            while (anim_read_frame(handle, screen.record, 0) == ANIM_OK) {
            }
        }
        free_screen(screen);
        file_close(handle);
        anim_play_until(path, 0, few_passes);
    });
    return 0;
}
