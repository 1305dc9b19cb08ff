#include "intro/music_playing.h"

#include "pc/core/machine.h"
#include "sound/sound.h"

int16_t music_playing(int16_t, int16_t, int16_t) {
    // One plain load of the whole word.
    return pc::machine().memory().read16(music_status()) != 0 ? 1 : 0;
}
