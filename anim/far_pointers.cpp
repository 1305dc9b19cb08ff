// Far-pointer normalisation and arithmetic.
#include "anim/far_pointers.h"

uint32_t ptr_linear(pc::FarPtr p) { return pc::linear(p).value; }

pc::FarPtr ptr_advance(pc::FarPtr p, uint32_t n) { return ptr_normalize(ptr_add(ptr_normalize(p), n)); }

pc::FarPtr ptr_normalize(pc::FarPtr p) {
    return pc::FarPtr{static_cast<uint16_t>(p.offset & 0x0F),
                      static_cast<uint16_t>(p.segment + (p.offset >> 4))};
}

pc::FarPtr ptr_normalize_even(pc::FarPtr p) {
    // PORT: the offset is rounded up in 17 bits, so FFFFh carries into the segment
    // instead of falling back to the start of it.
    const uint32_t offset = (uint32_t{p.offset} + 1u) & ~1u;
    return pc::FarPtr{static_cast<uint16_t>(offset & 0x0F),
                      static_cast<uint16_t>(p.segment + (offset >> 4))};
}
