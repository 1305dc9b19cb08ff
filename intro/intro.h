// The intro: its entry, the sound start-up and voice stage, the music stage, and
// the animation that plays while the music does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/core/memory.h"

// The program's entry: argc counts the words of the command line, the program's
// own name included. The file names are the animation, the music and the voice.
int intro_main(int argc, char** argv);
// PORT: a launcher's way in: the words after the program's name (KOLBRAND.EXE),
// as the DOS command line gives them.
int intro_main(const std::vector<std::string>& words);

// The three name buffers of 64 bytes, in the program's data segment: a name of at
// most 63 characters fits.
constexpr std::size_t kLongestName = 63;
pc::FarPtr anim_path();
pc::FarPtr music_path();
pc::FarPtr voice_path();

// The static far pointer to the loaded music file.
pc::FarPtr music_image();

void run_voice(pc::FarPtr path);
void report_voice_error();
void run_music();
void play_music(pc::FarPtr path);
int16_t load_music(pc::FarPtr path);
void start_music();
void animate_while_music();
int16_t play_anim_while_music(pc::FarPtr path);

// The pause's counter: how far the last run counted.
uint32_t delay_count();

constexpr uint32_t kPauseLastCount = 1'929'000;  // the pause counts while at most this
// What one pass of the pause's loop took on a 386DX with no wait states: INC of a
// 32-bit static in memory 6 clocks, CMP of it with an immediate 5, the JBE back
// taken 7 + 4 (the components of the INC it fetches). About 1.29 s at 33 MHz.
constexpr uint64_t kPausePassClocks = 22;
