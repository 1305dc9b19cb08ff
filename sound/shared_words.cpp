// The words shared with the drivers live in the program's data segment, where the
// drivers are told to find them.
#include "pc/core/machine.h"
#include "sound/sound.h"

namespace {

pc::FarPtr kit_word(const char* name, uint16_t start) {
    bool created = false;
    const pc::FarPtr address = pc::machine().static_block(name, 2, &created);
    if (created) pc::machine().memory().write16(address, start);
    return address;
}

}  // namespace

pc::FarPtr sb_base_port() { return kit_word("sb_base_port", 0x220); }
pc::FarPtr sb_irq() { return kit_word("sb_irq", 0); }
pc::FarPtr voice_status() { return kit_word("voice_status", 0); }
pc::FarPtr music_status() { return kit_word("music_status", 0); }
