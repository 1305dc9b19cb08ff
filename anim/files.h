// The animation library's way to the system: a software-interrupt primitive, DOS
// file and directory operations on it, the far heap, far-pointer accessors, and the
// library's error codes with their texts. DOS's own error numbers are dropped here:
// operations return 1/0, a handle or 0, a short count, or -1 for a failed seek.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// --- error codes
constexpr int16_t ANIM_OK = 0;
constexpr int16_t ANIM_ERR_UNKNOWN = -1;
constexpr int16_t ANIM_ERR_NO_MEMORY = -2;
constexpr int16_t ANIM_ERR_NOT_FOUND = -3;
constexpr int16_t ANIM_ERR_CREATE = -4;
constexpr int16_t ANIM_ERR_BAD_TYPE = -5;
constexpr int16_t ANIM_ERR_DAMAGED = -6;
constexpr int16_t ANIM_ERR_RESOLUTION = -7;
constexpr int16_t ANIM_ERR_SHORT = -8;
constexpr int16_t ANIM_ERR_WRITE = -9;
constexpr int16_t ANIM_ERR_SEEK = -10;

// The constant text of a code: 0 or more gives "Everything seems ok", -1..-10 their
// own texts, anything below -10 "Unknown error".
const char* anim_error_text(int16_t code);

// --- the interrupt primitive
struct RegisterBlock {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
};

// Issues interrupt number (low byte) with the registers of in and stores them, as
// the service left them, into out (which may be in). Returns the flags; bit 0 is
// the carry, set by DOS on failure.
uint16_t sys_interrupt(uint16_t number, const RegisterBlock* in, RegisterBlock* out);
constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

// --- DOS files (interrupt 21h). Handles: 0 stands for no file.
uint16_t file_open(pc::FarPtr path, uint16_t mode);
uint16_t file_create(pc::FarPtr path);
void file_close(uint16_t handle);
// Moves count bytes in pieces of at most 0xC000; returns the bytes moved. A count of
// 0 or less makes no DOS call.
int32_t file_transfer(uint16_t handle, pc::FarPtr buffer, int32_t count, uint16_t function);
int32_t file_read(uint16_t handle, pc::FarPtr buffer, int32_t count);
int32_t file_write(uint16_t handle, pc::FarPtr buffer, int32_t count);
constexpr uint16_t DOS_READ = 0x3F;
constexpr uint16_t DOS_WRITE = 0x40;
// origin: 0 from the start, 1 from the current position, 2 from the end. Returns the
// new position from the start, or -1.
int32_t file_seek(uint16_t handle, int32_t offset, uint16_t origin);
int32_t file_tell(uint16_t handle);
int16_t file_delete(pc::FarPtr path);
int16_t file_rename(pc::FarPtr old_path, pc::FarPtr new_path);
int16_t file_exists(pc::FarPtr path);

// --- directories
int16_t dir_make(pc::FarPtr path);
int16_t dir_remove(pc::FarPtr path);
// An optional drive letter and colon, then an optional directory.
int16_t dir_change(pc::FarPtr path);
// Writes "D:\dir" and its terminator (at most 67 bytes) at text.
int16_t dir_current(pc::FarPtr text);

// --- drives (0 = A), the routines dir_change and dir_current rest on
int16_t drive_current();          // negative on failure
int16_t drive_select(int16_t drive);  // nonzero on success
int16_t drive_verify(int16_t drive);  // nonzero if drive is now current
void drive_restore(int16_t drive);

// --- find first / next; the entry is left in the transfer area
pc::FarPtr dta_get();
int16_t find_first(pc::FarPtr pattern, uint16_t attributes);
int16_t find_next();

// --- the far heap: blocks of up to 65,520 bytes, null when none is free
pc::FarPtr far_alloc(uint16_t size);
void far_free(pc::FarPtr block);

// --- far pointers
uint16_t ptr_offset(pc::FarPtr p);
uint16_t ptr_segment(pc::FarPtr p);
pc::FarPtr ptr_make(uint16_t offset, uint16_t segment);
