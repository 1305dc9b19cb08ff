// The disk voice driver's functions, as the program calls them.
#include "pc/card/sound_card.h"
#include "sound/driver_call.h"
#include "sound/sound.h"

namespace {

enum VoiceFunction : int16_t {
    kSetBasePort = 1,
    kSetIrq = 2,
    kInitialise = 3,
    kSpeaker = 4,
    kSetStatusAddress = 5,
    kPlayHandle = 6,
    kTerminate = 9,
    kPause = 10,
    kContinue = 11,
    kErrors = 14,
};

pc::Registers voice_call(int16_t function, uint16_t ax = 0) {
    pc::Registers r;
    r.ax = ax;
    sound_detail::driver_call(pc::kVoiceDriverVector, function, r);
    return r;
}

}  // namespace

uint16_t voice_open_driver(uint16_t kb) {
    voice_call(kSetBasePort, pc::machine().memory().read16(sb_base_port()));
    voice_call(kSetIrq, pc::machine().memory().read16(sb_irq()));
    const uint16_t result = voice_call(kInitialise, kb).ax;
    if (result != 0) return result;
    const pc::FarPtr status = voice_status();
    pc::Registers r;
    r.ax = status.offset;
    r.dx = status.segment;
    sound_detail::driver_call(pc::kVoiceDriverVector, kSetStatusAddress, r);
    return 0;
}

void voice_speaker(uint16_t on) { voice_call(kSpeaker, on); }

uint16_t voice_play_handle(uint16_t handle) { return voice_call(kPlayHandle, handle).ax; }

void voice_pause() { voice_call(kPause); }

void voice_resume() { voice_call(kContinue); }

uint16_t voice_driver_error() { return voice_call(kErrors).ax; }

uint16_t voice_dos_error() { return voice_call(kErrors).dx; }

void voice_close_driver() { voice_call(kTerminate); }
