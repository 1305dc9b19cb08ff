// Block copies and clears over far memory. None of these allocates or fails.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// --- block copies and clears; the source comes before the destination
void mem_copy_bytes(pc::FarPtr source, pc::FarPtr destination, uint16_t count);
void mem_copy_words(pc::FarPtr source, pc::FarPtr destination, uint16_t words);
void mem_copy_byte_pairs(pc::FarPtr source, pc::FarPtr destination, uint16_t count);
void mem_clear_bytes(pc::FarPtr destination, uint16_t count);
void mem_clear_words(pc::FarPtr destination, uint16_t words);
