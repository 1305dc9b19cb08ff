#include "pc/sound_card.h"

namespace pc {
// No card until the Sound Blaster lands.
void install_sound_card(Machine&) {}
}  // namespace pc
