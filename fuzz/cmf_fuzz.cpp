// Arbitrary bytes as a music image in emulated memory, started as the intro starts
// a CMF file and played by the FM driver until it ends or 3,000 ticks have passed.
#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_sound_card.h"
#include "pc/drivers/cmf_format.h"
#include "pc/drivers/fm_driver.h"
#include "pc/core/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc;
    MachineConfig config;
    config.sound.present = false;
    config.console_out = [](std::string_view) {};
    Machine machine(std::move(config));
    MachineScope scope(machine);
    fuzzing::FuzzSoundCard card(machine);
    FmDriver driver(machine, card);
    const FarPtr entry = machine.add_far_entry([&](Registers& r) { driver.call(r); });
    const FarPtr status = machine.static_block("music_status", 2);
    auto call = [&](FmFunction fn, uint16_t ax = 0, uint16_t dx = 0, uint16_t cx = 0) {
        Registers r;
        r.bx = static_cast<uint16_t>(static_cast<int16_t>(fn));
        r.ax = ax;
        r.cx = cx;
        r.dx = dx;
        machine.far_call(entry, r);
        return r;
    };

    // The image at the start of a block of its own, at most 64 KB.
    constexpr uint16_t kSegment = 0x2000;
    const auto n = static_cast<uint32_t>(std::min<size_t>(size, 0x10000));
    std::copy(data, data + n, machine.memory().bytes(FarPtr{0, kSegment}, n).begin());
    Memory& mem = machine.memory();
    const uint16_t instruments = mem.read16(FarPtr{cmf::kInstrumentOffset, kSegment});
    const uint16_t music = mem.read16(FarPtr{cmf::kMusicOffset, kSegment});
    const auto ticks = static_cast<int16_t>(mem.read16(FarPtr{cmf::kTicksPerSecond, kSegment}));
    const int32_t divisor = ticks != 0 ? 1'193'180 / ticks : 0;

    call(FmFunction::SetBasePort, 0x220);
    call(FmFunction::Initialise);
    call(FmFunction::SetStatusAddress, status.offset, status.segment);
    call(FmFunction::Reset);
    call(FmFunction::SetClock, static_cast<uint16_t>(divisor));
    if (instruments != 0) {
        call(FmFunction::SetInstruments, instruments, kSegment, static_cast<uint16_t>(static_cast<int8_t>(mem.read8(FarPtr{cmf::kInstrumentCount, kSegment}))));
    }
    call(FmFunction::Play, music, kSegment);
    const uint16_t d = static_cast<uint16_t>(divisor);
    const Cycles period = d == 0 ? 65'536 : d;
    const Cycles limit = machine.now() + 3'000 * period;
    while (mem.read8(status) != 0 && machine.now() < limit) machine.wait(50 * period);
    call(FmFunction::Detach);
    return 0;
}
