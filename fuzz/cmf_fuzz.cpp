// Arbitrary bytes as a music image in emulated memory, started as the intro starts
// a CMF file and played by the card's resident FM driver on the real card for at
// most 50 ms of machine time. The target is the driver: the chip takes every write
// (its timers and status as ever) but renders silence, for the chip's synthesis
// was most of the time and the opl2_log fuzzer covers it with any writes at all.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "fuzz/fuzz_machine.h"
#include "pc/drivers/cmf_format.h"
#include "pc/drivers/driver_abi.h"
#include "pc/drivers/fm_driver.h"
#include "sound/sound.h"

namespace {

constexpr pc::Cycles kBudget = pc::kPitHz / 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::MachineConfig config;
    config.sound.chip_synthesis = false;
    pc::fuzzing::process_machine(std::move(config));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc;
    fuzzing::process_machine().run(kBudget, [&](Machine& machine) {
        Memory& mem = machine.memory();
        const FarPtr entry = mem.read_far(LinearAddress{4u * kFmDriverVector});
        const FarPtr status = music_status();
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
        std::copy(data, data + n, mem.bytes(FarPtr{0, kSegment}, n).begin());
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
            call(FmFunction::SetInstruments, instruments, kSegment,
                 static_cast<uint16_t>(static_cast<int8_t>(mem.read8(FarPtr{cmf::kInstrumentCount, kSegment}))));
        }
        call(FmFunction::Transpose, static_cast<uint16_t>(static_cast<int8_t>(mem.read8(FarPtr{cmf::kInstrumentCount + 1, kSegment})) % 13));
        call(FmFunction::Play, music, kSegment);
        while (mem.read8(status) != 0) machine.wait(kPitHz / 1000);
        call(FmFunction::Stop);
        call(FmFunction::Detach);
        machine.flush_devices();
    });
    return 0;
}
