#include "host/audio/audio_out.h"

#include "host/audio/audio_sdl.h"
#include "pc/card/sound_card.h"

namespace host {

std::unique_ptr<AudioOut> open_audio_out(pc::Machine& machine, std::ostream& notices,
                                         const std::string& program) {
    pc::SoundCard* card = machine.sound_card();
    pc::AudioRing* ring = card != nullptr ? card->output() : nullptr;
    // Without a card the machine is silent: there is nothing to open a device for.
    if (ring == nullptr) return make_null_audio_out(nullptr);
    Error error;
    if (auto device = open_sdl_audio_out(*ring, error)) return device;
    notices << program << ": " << error.what << " (" << (error.reason.empty() ? "none found" : error.reason)
            << "); the sound is not heard\n";
    return make_null_audio_out(ring);
}

}  // namespace host
