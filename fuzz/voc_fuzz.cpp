// Arbitrary bytes as a voice file, streamed from a DOS handle by the card's resident
// voice driver on the real card (DSP, mixer and resampler), with a pause and a
// resume on the way, for at most 50 ms of machine time. The chip, which nothing
// here writes, renders silence: the opl2_log fuzzer covers it.
#include <cstdint>

#include "fuzz/fuzz_machine.h"
#include "pc/dos/dos.h"
#include "pc/drivers/driver_abi.h"
#include "pc/drivers/voice_driver.h"
#include "sound/sound.h"

namespace {

constexpr pc::Cycles kBudget = pc::kPitHz / 20;

std::filesystem::path g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = pc::fuzzing::work_folder("kb_voc_fuzz") / "FUZZ.VOC";
    pc::MachineConfig config;
    config.current_directory = g_file.parent_path();
    config.sound.chip_synthesis = false;
    pc::fuzzing::process_machine(std::move(config));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc;
    fuzzing::write_file(g_file, {data, size});
    fuzzing::process_machine().run(kBudget, [&](Machine& machine) {
        const FarPtr entry = machine.memory().read_far(LinearAddress{4u * kVoiceDriverVector});
        const FarPtr status = voice_status();
        auto call = [&](VoiceFunction fn, uint16_t ax = 0, uint16_t dx = 0) {
            Registers r;
            r.bx = static_cast<uint16_t>(fn);
            r.ax = ax;
            r.dx = dx;
            machine.far_call(entry, r);
            return r;
        };

        call(VoiceFunction::SetBasePort, 0x220);
        call(VoiceFunction::SetIrq, 7);
        if (call(VoiceFunction::Initialise, 4).ax != 0) __builtin_trap();
        call(VoiceFunction::SetStatusAddress, status.offset, status.segment);
        call(VoiceFunction::Speaker, 1);
        const auto handle = machine.dos().open("FUZZ.VOC", 0);
        if (!handle.ok()) __builtin_trap();
        if (call(VoiceFunction::PlayHandle, handle.value).ax == 0) {
            int step = 0;
            while (machine.memory().read16(status) != 0) {
                machine.wait(cycles_from_ms(5));
                if (++step == 3) call(VoiceFunction::Pause);
                if (step == 5) call(VoiceFunction::Resume);
            }
        }
        call(VoiceFunction::LastError);
        call(VoiceFunction::Close);
        machine.dos().close(handle.value);
        machine.flush_devices();
    });
    return 0;
}
