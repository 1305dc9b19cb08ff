// The animation player: opens an FLI file, draws frame 1, then loops frames 2 to
// frames + 1 (the ring frame last) at the file's pace for as long as the caller's
// predicate says to go on. Frames are read one at a time into a block taken for
// that frame alone and decoded straight onto the display.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// (frame counter, frame count, loop count) -> nonzero to go on, 0 to stop.
// frame counter: frames shown so far in this play (0 before frame 1);
// frame count: the header's frames; loop count: completed passes.
using PlayPredicate = int16_t (*)(int16_t frame_counter, int16_t frame_count,
                                  int16_t loop_count);

// Opens path (NUL-terminated) and reads the 128-byte header into header. Returns the
// handle (positive), ANIM_ERR_NOT_FOUND or ANIM_ERR_BAD_TYPE. On success the file is
// at offset 128, the start of frame 1.
int16_t anim_open(pc::FarPtr path, pc::FarPtr header);

// Reads the frame at the file's position and decodes it onto screen; hardware
// nonzero when screen is the display (retrace wait, DAC writes). Returns ANIM_OK,
// ANIM_ERR_SHORT, ANIM_ERR_DAMAGED or ANIM_ERR_NO_MEMORY.
int16_t anim_read_frame(uint16_t handle, pc::FarPtr screen, uint16_t hardware);
// anim_read_frame(handle, display_screen, 1).
int16_t anim_next_frame(uint16_t handle);

// Plays path until predicate returns 0 (ANIM_OK) or a frame fails (its code). A
// negative speed means the header's speed. The caller sets the video mode.
int16_t anim_play_until(pc::FarPtr path, int16_t speed, PlayPredicate predicate);
// anim_play_until(path, -1, play_once_predicate): each image once, no ring frame.
int16_t anim_play_once(pc::FarPtr path);
int16_t play_once_predicate(int16_t frame_counter, int16_t frame_count, int16_t loop_count);

// Clock units per unit of speed.
constexpr int16_t CLOCK_UNITS_PER_SPEED = 65;
// The player's delay between frames at speed, in clock units: a 16-bit product, so
// speeds above ANIM_LARGEST_SPEED wrap to negative delays, which do not wait.
constexpr int16_t anim_frame_delay(int16_t speed) {
    return static_cast<int16_t>(static_cast<uint16_t>(speed * CLOCK_UNITS_PER_SPEED));
}
constexpr int16_t ANIM_LARGEST_SPEED = INT16_MAX / CLOCK_UNITS_PER_SPEED;  // 504
