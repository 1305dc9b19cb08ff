// The default audio device through SDL2, at the device's own rate.
#pragma once

#include <memory>
#include <string>

#include "host/audio/audio_out.h"
#include "host/system/error.h"

namespace host {

// The device playing source, or null with the reason in error when SDL has none.
std::unique_ptr<AudioOut> open_sdl_audio_out(pc::AudioRing& source, Error& error);

}  // namespace host
