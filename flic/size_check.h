// Whether a file's frames decode at a size: every picture chunk (BRUN, LC,
// DELTA_FLC, COPY) of every frame that can be stepped to covers its rows exactly,
// within the size's width and height, with the data it holds and no more. An FLI whose header
// gives another size than 320x200 is read at that size only when they do; the
// animation library reads every FLI as 320x200 whatever its header says.
#pragma once

#include <cstdint>
#include <span>

namespace flic {

// bytes: the whole file, its header first. True when no picture chunk contradicts
// width x height (a file without picture chunks decodes at any size).
bool frames_decode_at(std::span<const uint8_t> bytes, uint16_t width, uint16_t height);

}  // namespace flic
