#include "pc/card/sound_card.h"

#include <memory>

#include "pc/drivers/fm_driver.h"
#include "pc/card/sound_blaster.h"
#include "pc/drivers/voice_driver.h"

namespace pc {

namespace {

// The lines a Sound Blaster can be jumpered to; 9 is 2 seen through the cascade.
uint8_t card_line(uint8_t irq) {
    switch (irq) {
    case 2: case 3: case 5: case 7: return irq;
    case 9: return 2;
    default: return 0;
    }
}

// Makes a driver resident: its far entry point goes into interrupt vector vector.
template <class Driver>
void make_resident(Machine& machine, SoundBlaster& card, uint8_t vector) {
    auto driver = std::make_shared<Driver>(machine, card);
    Driver* entry = driver.get();
    card.keep_resident(driver);
    const FarPtr address = machine.add_far_entry([entry](Registers& r) { entry->call(r); });
    machine.memory().write_far(LinearAddress{4u * vector}, address);
}

}  // namespace

void install_sound_card(Machine& machine) {
    const SoundCardConfig& config = machine.config().sound;
    if (!config.present) return;
    auto card = std::make_unique<SoundBlaster>(machine, config.base_port, card_line(config.irq));
    SoundBlaster& sb = *card;
    machine.set_sound_card(std::move(card));
    make_resident<FmDriver>(machine, sb, kFmDriverVector);
    make_resident<VoiceDriver>(machine, sb, kVoiceDriverVector);
}

}  // namespace pc
