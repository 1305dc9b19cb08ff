// Writing FLI files: a file is created, one frame is appended per image (a frame
// builder puts the changed colours first and the pixels second), and finishing
// reads frame 1 back, appends the ring frame from the last image to the first and
// rewrites the header. The caller keeps the AnimHeader (in emulated memory) from
// creation to finishing, and closes the file, which the writer leaves open.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// The largest frame: frame header, a full colour chunk and a plain copy chunk.
constexpr uint16_t FRAME_BUFFER_SIZE = 16 + 6 + 772 + 6 + 64'000;
static_assert(FRAME_BUFFER_SIZE == 64'800);

// Frame types.
constexpr uint16_t FRAME_TYPE_DELTA = 12;  // changed colours, line-delta pixels
constexpr uint16_t FRAME_TYPE_FULL = 15;   // all colours, byte-run pixels

// Creates path and writes the header with the creation values. Returns the handle
// (positive), ANIM_ERR_CREATE, or ANIM_ERR_WRITE (the handle closed, the file left).
int16_t anim_create(pc::FarPtr path, pc::FarPtr header, int16_t speed);

// Appends the frame from previous (null for the first) to screen: a full frame when
// the header counts no frame yet, a delta frame afterwards.
int16_t anim_write_next_frame(uint16_t handle, pc::FarPtr header, pc::FarPtr screen,
                              pc::FarPtr previous);

// Appends a frame of type 12 or 15 and adds its size to the header's size and
// counted to its frames, a short write too. ANIM_OK, ANIM_ERR_NO_MEMORY (nothing
// written, the header unchanged) or ANIM_ERR_WRITE.
int16_t anim_write_frame(uint16_t handle, pc::FarPtr header, pc::FarPtr screen,
                         pc::FarPtr previous, uint16_t type, uint16_t counted);

// Builds the frame in buffer (FRAME_BUFFER_SIZE bytes) and returns its size. The
// previous pixels and colours are not read for type 15.
uint32_t frame_assemble(pc::FarPtr buffer, pc::FarPtr previous_pixels,
                        pc::FarPtr previous_colours, pc::FarPtr new_pixels,
                        pc::FarPtr new_colours, uint16_t type);

// Appends the ring frame from last back to frame 1 (decoded onto work), sets the
// finished flags and rewrites the header. ANIM_OK, ANIM_ERR_SEEK, ANIM_ERR_WRITE or
// the error of reading frame 1 back.
int16_t anim_finish(uint16_t handle, pc::FarPtr header, pc::FarPtr last, pc::FarPtr work);
