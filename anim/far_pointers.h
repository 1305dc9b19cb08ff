// Far pointers as the library moves them on. None of these allocates or fails.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// --- far pointers: the same linear address with the offset brought to 0..15
pc::FarPtr ptr_normalize(pc::FarPtr p);
// Rounded up to an even address first, then normalised.
pc::FarPtr ptr_normalize_even(pc::FarPtr p);
