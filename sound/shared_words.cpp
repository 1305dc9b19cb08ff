// The words shared with the drivers live in the program's data segment, where the
// drivers are told to find them.
#include "pc/core/machine.h"
#include "sound/sound.h"

namespace {

constexpr pc::StaticBlock kSbBasePort{"sb_base_port", 2};
constexpr pc::StaticBlock kSbIrq{"sb_irq", 2};
constexpr pc::StaticBlock kVoiceStatus{"voice_status", 2};
constexpr pc::StaticBlock kMusicStatus{"music_status", 2};

pc::FarPtr shared_word(const pc::StaticBlock& word, uint16_t start) {
    bool created = false;
    const pc::FarPtr address = pc::machine().static_block(word, &created);
    if (created) pc::machine().memory().write16(address, start);
    return address;
}

}  // namespace

pc::FarPtr sb_base_port() { return shared_word(kSbBasePort, 0x220); }
pc::FarPtr sb_irq() { return shared_word(kSbIrq, 0); }
pc::FarPtr voice_status() { return shared_word(kVoiceStatus, 0); }
pc::FarPtr music_status() { return shared_word(kMusicStatus, 0); }
