// The animation player's predicate while the music plays.
#pragma once

#include <cstdint>

// Ignores its arguments: 1 while music_status is nonzero, else 0.
int16_t music_playing(int16_t frame_counter, int16_t frame_count, int16_t loop_count);
