// FLI_COLOR chunk bodies: the full map for a file's first frame, or only the
// entries that changed since the previous map. Both are written at dst, behind the
// chunk header that the frame builder reserves; dst needs room for 772 bytes.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// Packet count 1, skip 0, count 0 (256 entries), then the 768 bytes of map.
// Returns dst + 772, normalised.
pc::FarPtr colour_chunk_full(pc::FarPtr dst, pc::FarPtr map);

// The changed entries of map against prev, over the first colours entries (the
// frame builder passes 256). An entry that differs in any byte is written whole.
// Returns dst + 2, with nothing written, when the tables agree; otherwise the end
// of the body rounded up to an even address, an odd body followed by a 0 pad byte.
pc::FarPtr colour_chunk_delta(pc::FarPtr prev, pc::FarPtr map, pc::FarPtr dst, uint16_t colours);
