// The C run time of the program's build: console prints, string helpers, text-mode
// calls, DOS file and memory calls, and the far heap. Like the original run time it
// reaches the machine through interrupts 10h and 21h.
#pragma once

#include <cstdint>
#include <string>

#include "pc/core/memory.h"
#include "pc/core/static_block.h"

namespace runtime {

// Standard output passes through this static on its way to DOS, in pieces of its size.
inline constexpr pc::StaticBlock kStdoutBuffer{"runtime.stdout_buffer", 512};

// printf and puts write to DOS handle 1 (interrupt 21h, function 40h), each call at
// once and unchanged: no newline translation. They give -1 when DOS refuses.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int puts(const char* text);
// sprintf into emulated memory; the result and its NUL are written at buffer.
int sprintf(pc::FarPtr buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Unbounded string copy into emulated memory, as strcpy is; it stops at the end of
// the address space.
pc::FarPtr strcpy(pc::FarPtr destination, const char* source);
pc::FarPtr strcpy(pc::FarPtr destination, pc::FarPtr source);
// A NUL-terminated string in emulated memory, read for the host (at most max bytes).
std::string read_string(pc::FarPtr s, std::size_t max = 65535);
std::size_t strlen(pc::FarPtr s);

// Text-mode display calls: textmode sets a BIOS video mode and brings the text
// attribute back to light grey on black; textbackground sets the attribute's
// background (0-7); clrscr fills the screen with blanks in that attribute and homes
// the cursor.
void textmode(int mode);
void textbackground(int colour);
void clrscr();

// File length of an open handle as a 32-bit count; -1 on failure.
int32_t filelength(int handle);

// DOS file and memory calls: 0 on success, else the DOS error number. Counts and
// paragraphs go to DOS as 16-bit registers. When dos_allocmem finds too little
// memory, *segment receives the largest block there is.
unsigned dos_open(pc::FarPtr path, unsigned mode, int* handle);
unsigned dos_read(int handle, pc::FarPtr buffer, unsigned count, unsigned* bytes_read);
unsigned dos_write(int handle, pc::FarPtr buffer, unsigned count, unsigned* bytes_written);
unsigned dos_close(int handle);
unsigned dos_allocmem(unsigned paragraphs, unsigned* segment);
unsigned dos_freemem(unsigned segment);

// The far heap: blocks of 1 to 65,520 bytes, each its own DOS memory block (offset
// 0); a size of 0, a larger request and exhaustion give a null pointer. farfree of
// a null pointer does nothing.
pc::FarPtr farmalloc(uint32_t size);
void farfree(pc::FarPtr block);

constexpr uint32_t kFarHeapLargestBlock = 65'520;

}  // namespace runtime
