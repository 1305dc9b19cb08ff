// The disk voice driver's functions, as the program calls them.
#include "pc/drivers/driver_abi.h"
#include "sound/driver_call.h"
#include "sound/sound.h"

namespace {

// Wraps the disk voice driver's functions as single far calls, with one argument in AX and answers
// in AX or DX. voice_open_driver comes first, since it passes on the port and line and registers
// voice_status.
pc::Registers voice_call(pc::VoiceFunction function, uint16_t ax = 0) {
    pc::Registers r;
    r.ax = ax;
    sound_detail::driver_call(pc::kVoiceDriverVector, static_cast<int16_t>(function), r);
    return r;
}

}  // namespace

uint16_t voice_open_driver(uint16_t kb) {
    voice_call(pc::VoiceFunction::SetBasePort, pc::machine().memory().read16(sb_base_port()));
    // Read at call time, so probe_irq must have run before this for sb_irq to hold a line other
    // than 0.
    voice_call(pc::VoiceFunction::SetIrq, pc::machine().memory().read16(sb_irq()));
    const uint16_t result = voice_call(pc::VoiceFunction::Initialise, kb).ax;
    // An absent driver also leaves here, with DRIVER_ABSENT; voice_status is registered only after
    // a successful start.
    if (result != 0) return result;
    const pc::FarPtr status = voice_status();
    pc::Registers r;
    r.ax = status.offset;
    r.dx = status.segment;
    sound_detail::driver_call(pc::kVoiceDriverVector,
                              static_cast<int16_t>(pc::VoiceFunction::SetStatusAddress), r);
    return 0;
}

void voice_speaker(uint16_t on) { voice_call(pc::VoiceFunction::Speaker, on); }

uint16_t voice_play_handle(uint16_t handle) { return voice_call(pc::VoiceFunction::PlayHandle, handle).ax; }

void voice_pause() { voice_call(pc::VoiceFunction::Pause); }

void voice_resume() { voice_call(pc::VoiceFunction::Resume); }

uint16_t voice_driver_error() { return voice_call(pc::VoiceFunction::LastError).ax; }

// The same LastError call as voice_driver_error, which takes AX where this takes DX.
uint16_t voice_dos_error() { return voice_call(pc::VoiceFunction::LastError).dx; }

void voice_close_driver() { voice_call(pc::VoiceFunction::Close); }
