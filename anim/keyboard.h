// The keyboard through the BIOS (interrupt 16h). None of these allocates or fails.
#pragma once

#include <cstdint>

// --- keyboard (interrupt 16h): scan code high, character low
uint16_t key_wait();
uint16_t key_peek();  // 0 when no key waits
uint16_t key_shift_state();
