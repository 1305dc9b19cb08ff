// Arbitrary bytes as a voice file, streamed by the disk voice driver from a DOS
// handle until it ends or ten seconds of machine time have passed, with a pause
// and a resume on the way.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_sound_card.h"
#include "pc/dos/dos.h"
#include "pc/core/machine.h"
#include "pc/drivers/voice_driver.h"

namespace {

// One scratch directory per fuzzing process, gone when it exits.
struct WorkDirectory {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kb_voc_fuzz_" + std::to_string(::getpid()));
    WorkDirectory() { std::filesystem::create_directories(path); }
    ~WorkDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& work_directory() {
    static const WorkDirectory dir;
    return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc;
    {
        std::ofstream out(work_directory() / "FUZZ.VOC", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MachineConfig config;
    config.sound.present = false;
    config.current_directory = work_directory();
    config.console_out = [](std::string_view) {};
    Machine machine(std::move(config));
    MachineScope scope(machine);
    fuzzing::FuzzSoundCard card(machine);
    VoiceDriver driver(machine, card);
    const FarPtr entry = machine.add_far_entry([&](Registers& r) { driver.call(r); });
    const FarPtr status = machine.static_block("voice_status", 2);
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
    const auto handle = machine.dos().open("FUZZ.VOC", 0);
    if (!handle.ok()) return 0;
    if (call(VoiceFunction::PlayHandle, handle.value).ax == 0) {
        const Cycles limit = machine.now() + cycles_from_ms(10'000);
        int step = 0;
        while (machine.memory().read16(status) != 0 && machine.now() < limit) {
            machine.wait(cycles_from_ms(40));
            if (++step == 3) call(VoiceFunction::Pause);
            if (step == 5) call(VoiceFunction::Resume);
        }
    }
    call(VoiceFunction::LastError);
    call(VoiceFunction::Close);
    machine.dos().close(handle.value);
    return 0;
}
