// Far pointers as the library moves them on. None of these allocates or fails.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// --- far pointers: the same linear address with the offset brought to 0..15
pc::FarPtr ptr_normalize(pc::FarPtr p);
// Rounded up to an even address first, then normalised.
pc::FarPtr ptr_normalize_even(pc::FarPtr p);

// The 32-bit linear address of p.
uint32_t ptr_linear(pc::FarPtr p);

// p + n as 16-bit far-pointer arithmetic does it: the offset moves, the segment stays.
constexpr pc::FarPtr ptr_add(pc::FarPtr p, uint32_t n) {
    return pc::FarPtr{static_cast<uint16_t>(p.offset + n), p.segment};
}
// p + n normalised, for n below 65,520: p is normalised first, so the offset cannot
// wrap on the way.
pc::FarPtr ptr_advance(pc::FarPtr p, uint32_t n);
