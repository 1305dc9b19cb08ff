// Session::open_audio in a file of its own: only a program that opens the audio
// device links SDL's audio, so the tools that open none start without loading SDL.
#include "host/front_end/session.h"

namespace host {

AudioOut& Session::open_audio() {
    audio_ = open_audio_out(*machine_, notices_, program_);
    return *audio_;
}

}  // namespace host
