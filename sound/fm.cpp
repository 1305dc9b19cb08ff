// The FM music driver's functions, as the program calls them.
#include <array>

#include "pc/core/machine.h"
#include "pc/drivers/driver_abi.h"
#include "sound/driver_call.h"
#include "sound/sound.h"

namespace {

// The driver wrappers load registers, make one far call through the FM driver's vector and, where
// an answer matters, read it from the returned registers. Far pointers travel with the offset in
// AX and the segment in DX. fm_attach and fm_detach bracket the rest and share a static block
// holding the status address to restore. fm_take_status and fm_end_music_image work on memory
// alone.
pc::Registers fm_call(pc::FmFunction function, uint16_t ax = 0, uint16_t dx = 0, uint16_t cx = 0) {
    pc::Registers r;
    r.ax = ax;
    r.dx = dx;
    r.cx = cx;
    sound_detail::driver_call(pc::kFmDriverVector, static_cast<int16_t>(function), r);
    return r;
}

// The status address the driver had before fm_attach gave it music_status.
constexpr pc::StaticBlock kPreviousStatus{"fm_previous_status", 4};

pc::FarPtr previous_status_address() { return pc::machine().static_block(kPreviousStatus); }

}  // namespace

uint16_t fm_attach() {
    fm_call(pc::FmFunction::SetBasePort, pc::machine().memory().read16(sb_base_port()));
    const uint16_t answer = fm_call(pc::FmFunction::Initialise).ax;
    const pc::FarPtr status = music_status();
    pc::Registers r;
    r.ax = status.offset;
    r.dx = status.segment;
    // Called directly because fm_call drops the resident flag, and without it DRIVER_ABSENT in AX
    // would pass for the offset of a previous address.
    const bool resident = sound_detail::driver_call(
        pc::kFmDriverVector, static_cast<int16_t>(pc::FmFunction::SetStatusAddress), r);
    const pc::FarPtr previous = resident ? pc::FarPtr{r.ax, r.dx} : pc::FarPtr{};
    pc::machine().memory().write_far(previous_status_address(), previous);
    return answer;
}

void fm_detach() {
    fm_call(pc::FmFunction::Detach);
    const pc::FarPtr previous = pc::machine().memory().read_far(previous_status_address());
    // Null, which fm_attach stores when no driver was resident, means there is nothing to hand
    // back.
    if (!previous.is_null()) fm_call(pc::FmFunction::SetStatusAddress, previous.offset, previous.segment);
}

void fm_reset() { fm_call(pc::FmFunction::Reset); }

void fm_set_clock(uint16_t divisor) { fm_call(pc::FmFunction::SetClock, divisor); }

void fm_set_instruments(pc::FarPtr table, int16_t count) {
    fm_call(pc::FmFunction::SetInstruments, table.offset, table.segment, static_cast<uint16_t>(count));
}

void fm_play(pc::FarPtr music) { fm_call(pc::FmFunction::Play, music.offset, music.segment); }

uint16_t fm_take_status() {
    // Interrupts off: a plain read and write of the word, no service of the
    // machine in between, so the driver's ticks cannot run.
    pc::Memory& memory = pc::machine().memory();
    const pc::FarPtr status = music_status();
    const uint8_t value = memory.read8(status);
    // A 0 stays in place, so later calls still see that the music is over.
    if (value != 0) memory.write8(status, 0xFF);
    return value;
}

void fm_end_music_image(uint16_t segment, uint32_t end, uint32_t block_end) {
    constexpr std::array<uint8_t, FM_END_OF_MUSIC_BYTES> kEndOfMusic = {0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00};
    constexpr uint8_t kBlockFill = 0xFF;
    pc::Memory& memory = pc::machine().memory();
    // With end 100 and block_end 110, offsets 100 to 106 take the event and 107 to 109 the fill.
    // The whole event needs seven bytes of room. A 32-bit counter lets block_end be 0x10000
    // without wrapping.
    for (uint32_t at = end; at < block_end; ++at) {
        const uint32_t i = at - end;
        memory.write8(pc::FarPtr{static_cast<uint16_t>(at), segment}, i < kEndOfMusic.size() ? kEndOfMusic[i] : kBlockFill);
    }
}
