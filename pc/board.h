// The board: the devices of a PC as the configuration describes it, and the
// resident drivers of its sound card, installed into a machine.
#pragma once

#include "pc/core/machine.h"

namespace pc {

// Installs, in the order the machine comes up: the interrupt controller, the timer,
// the VGA, the keyboard, the BIOS, the console, DOS, and then the Sound Blaster (if
// the configuration has one) with its drivers resident, configured for the card as
// it is wired, and the log they keep for hosts: the FM music driver's entry point in
// vector 80h, the disk voice driver's in vector 81h. Machine(config) does this, and
// its reset does it again.
void install_board(Machine& machine);

}  // namespace pc
