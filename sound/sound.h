// The sound card services as the program uses them: the card and interrupt
// probes, the disk voice driver and the FM music driver, and the four words the
// program shares with them.
//
// A driver call is a far call to the driver's one entry point, whose address the
// driver left in its interrupt vector: function number in BX, arguments in AX, CX
// or DX:AX (segment in DX), results in AX and DX.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// --- the shared words: 16-bit variables in the program's data segment, by address
// (the drivers are given these addresses)
pc::FarPtr sb_base_port();  // the card's I/O base; starts at 0x220
pc::FarPtr sb_irq();        // 0 until probe_irq finds the line
pc::FarPtr voice_status();  // registered with the voice driver; starts at 0
pc::FarPtr music_status();  // registered with the FM driver; starts at 0

// --- probes
// What probe_card found, as bits of its result.
constexpr uint16_t PROBE_OPL_ADLIB = 1;  // an OPL answered the timer detection at 388h
constexpr uint16_t PROBE_OPL_CARD = 2;   // an OPL answered it at sb_base_port + 8
constexpr uint16_t PROBE_DSP = 4;        // a DSP answered its reset at sb_base_port

uint16_t probe_card();
// The line (2, 3, 5 or 7) that an interrupt forced through the DSP arrives on, as
// the interrupt controller's request register shows it; 0 when none. Also left in
// sb_irq.
uint16_t probe_irq();

// --- the disk voice driver
// What a call returns when no driver resides at its vector.
constexpr uint16_t DRIVER_ABSENT = 0xFFFF;

// Gives the driver the port, the line and a disk buffer of kb kilobytes, and
// registers voice_status. Returns 0 when the driver is ready.
uint16_t voice_open_driver(uint16_t kb);
void voice_speaker(uint16_t on);
// Starts the voice file open at DOS handle; 0 = output started.
uint16_t voice_play_handle(uint16_t handle);
void voice_pause();
void voice_resume();
uint16_t voice_driver_error();  // 0 = none
uint16_t voice_dos_error();     // the DOS error behind the driver's
void voice_close_driver();

// --- the FM music driver
// Gives the driver the port and registers music_status. Returns the driver's
// answer to its initialisation.
uint16_t fm_attach();
// Stops the music and hands the driver back the status address it had before.
void fm_detach();
void fm_reset();
void fm_set_clock(uint16_t divisor);
void fm_set_instruments(pc::FarPtr table, int16_t count);
void fm_play(pc::FarPtr music);
// With interrupts off: the low byte of music_status, re-armed to 0xFF when it is
// not 0. 0 means the music is over.
uint16_t fm_take_status();

// PORT: the music driver reads events until an end event, so a file cut short
// would have it play on through whatever follows the file in memory. A loader puts
// an end event after the file's last byte, with room for it in its block: its zero
// delta written in four bytes, so that where the file stops inside a delta or an
// event the bytes that come next have their top bit set, and the driver ends the
// music at such damage (IntroTest.MusicCutShortEndsWhereItsFileEnds). The rest of
// the block is FFh, which no event takes as data and in which no delta ends; the
// driver reads nothing past the block. end and block_end are offsets in segment.
constexpr uint32_t FM_END_OF_MUSIC_BYTES = 7;
void fm_end_music_image(uint16_t segment, uint32_t end, uint32_t block_end);
