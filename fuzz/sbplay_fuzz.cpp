// Any bytes as the file sbplay plays: its loader, the header checks and the kit's
// drivers on the real card, for at most 50 ms of machine time. The chip takes every
// write but renders silence: the opl2_log fuzzer covers its synthesis.
#include <cstdint>
#include <utility>

#include "apps/sbplay/player.h"
#include "fuzz/fuzz_machine.h"

namespace {

constexpr pc::Cycles kBudget = pc::kPitHz / 20;

std::filesystem::path g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = pc::fuzzing::work_folder("kb_sbplay_fuzz") / "piece";
    pc::MachineConfig config;
    config.sound.chip_synthesis = false;
    pc::fuzzing::process_machine(std::move(config));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::fuzzing::write_file(g_file, {data, size});
    pc::fuzzing::process_machine().run(kBudget, [](pc::Machine&) {
        sbplay::PlayHooks hooks;
        hooks.on_marker = [](pc::Cycles, uint16_t) {};
        const sbplay::PlayResult result = sbplay::play_file(g_file.string(), hooks);
        // A file it refuses, it says why.
        if (!result.ok && result.error.empty()) __builtin_trap();
    });
    return 0;
}
