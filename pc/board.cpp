#include "pc/board.h"

#include <memory>

#include "pc/bios/bios.h"
#include "pc/bios/console.h"
#include "pc/card/sound_blaster.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/pic.h"
#include "pc/devices/pit.h"
#include "pc/devices/vga.h"
#include "pc/dos/dos.h"
#include "pc/drivers/driver_abi.h"
#include "pc/drivers/fm_driver.h"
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
void make_resident(Machine& machine, std::unique_ptr<Driver> made, uint8_t vector) {
    Driver& driver = machine.keep(std::move(made));
    const FarPtr address = machine.add_far_entry([&driver](Registers& r) { driver.call(r); });
    machine.memory().write_far(LinearAddress{4u * vector}, address);
}

}  // namespace

Machine::Machine(MachineConfig config) : Machine(std::move(config), &install_board) {}

void install_board(Machine& m) {
    m.pic_ = &m.keep(std::make_unique<Pic>(m));
    m.pit_ = &m.keep(std::make_unique<Pit>(m));
    Vga& vga = m.keep(std::make_unique<Vga>(m));
    m.vga_ = &vga;
    m.display_ = &vga;
    m.keyboard_ = &m.keep(std::make_unique<Keyboard>(m));
    m.bios_ = &m.keep(std::make_unique<Bios>(m));
    m.console_ = &m.keep(std::make_unique<Console>(m));
    m.dos_ = &m.keep(std::make_unique<Dos>(m));

    const SoundCardConfig& sound = m.config().sound;
    if (!sound.present) return;
    // The drivers know the card as its jumpers are set, as they were told when
    // they were installed.
    const DriverConfig wired{sound.base_port, card_line(sound.irq)};
    SoundBlaster& card = m.keep(std::make_unique<SoundBlaster>(m, wired.base_port, wired.irq, sound.chip_thread,
                                                                     sound.model, sound.chip_synthesis));
    m.sound_card_ = &card;
    DriverLog& log = m.keep(std::make_unique<DriverLog>());
    m.driver_log_ = &log;
    make_resident(m, std::make_unique<FmDriver>(m, wired, log), kFmDriverVector);
    make_resident(m, std::make_unique<VoiceDriver>(m, card, wired, log), kVoiceDriverVector);
}

}  // namespace pc
