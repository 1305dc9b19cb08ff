// The interrupt primitive and the DOS file, directory and drive operations on it.
// Each operation fills only the registers its DOS function reads and keeps only the
// carry of the result: DOS's error numbers stop here.
#include "anim/files.h"

#include <algorithm>

#include "pc/core/machine.h"
#include "runtime/c_runtime.h"

namespace {

constexpr uint16_t kDos = 0x21;
// The largest piece handed to DOS in one read or write.
constexpr int32_t kTransferPiece = 0xC000;

uint16_t dos(RegisterBlock& r) { return sys_interrupt(kDos, &r, &r); }
bool failed(uint16_t flags) { return (flags & FLAG_CARRY) != 0; }

uint16_t function(uint8_t ah, uint8_t al = 0) { return static_cast<uint16_t>((ah << 8) | al); }

// A DOS call that takes a path in DS:DX and reports only success.
int16_t path_call(uint8_t ah, pc::FarPtr path) {
    RegisterBlock r;
    r.ax = function(ah);
    r.ds = ptr_segment(path);
    r.dx = ptr_offset(path);
    return failed(dos(r)) ? 0 : 1;
}

uint8_t char_at(pc::FarPtr p, uint16_t index) {
    return pc::machine().memory().read8(pc::LinearAddress{pc::linear(p).value + index});
}

}  // namespace

// PORT: the service runs as a call into the machine, so the stack it leaves and the
// interrupt flag need no restoring; the register block goes in and comes out whole.
uint16_t sys_interrupt(uint16_t number, const RegisterBlock* in, RegisterBlock* out) {
    pc::Registers regs;
    regs.ax = in->ax;
    regs.bx = in->bx;
    regs.cx = in->cx;
    regs.dx = in->dx;
    regs.si = in->si;
    regs.di = in->di;
    regs.ds = in->ds;
    regs.es = in->es;
    regs.flags = 0;
    const uint16_t flags = pc::machine().interrupt(static_cast<uint8_t>(number), regs);
    out->ax = regs.ax;
    out->bx = regs.bx;
    out->cx = regs.cx;
    out->dx = regs.dx;
    out->si = regs.si;
    out->di = regs.di;
    out->ds = regs.ds;
    out->es = regs.es;
    return static_cast<uint16_t>(flags | pc::Registers::kInterruptFlag);
}

uint16_t file_open(pc::FarPtr path, uint16_t mode) {
    RegisterBlock r;
    r.ax = function(0x3D, static_cast<uint8_t>(mode));
    r.ds = ptr_segment(path);
    r.dx = ptr_offset(path);
    return failed(dos(r)) ? uint16_t{0} : r.ax;
}

uint16_t file_create(pc::FarPtr path) {
    RegisterBlock r;
    r.ax = function(0x3C);
    r.cx = 0;  // a plain file
    r.ds = ptr_segment(path);
    r.dx = ptr_offset(path);
    return failed(dos(r)) ? uint16_t{0} : r.ax;
}

void file_close(uint16_t handle) {
    RegisterBlock r;
    r.ax = function(0x3E);
    r.bx = handle;
    dos(r);
}

int32_t file_transfer(uint16_t handle, pc::FarPtr buffer, int32_t count, uint16_t dos_function) {
    int32_t total = 0;
    while (count > 0) {
        const int32_t piece = std::min(count, kTransferPiece);
        RegisterBlock r;
        r.ax = function(static_cast<uint8_t>(dos_function));
        r.bx = handle;
        r.cx = static_cast<uint16_t>(piece);
        r.ds = ptr_segment(buffer);
        r.dx = ptr_offset(buffer);
        if (failed(dos(r))) break;
        total += r.ax;
        count -= r.ax;
        if (r.ax < piece) break;
        // PORT: the buffer is advanced on its linear address, so an offset near the
        // end of its segment carries into the segment instead of wrapping.
        const uint32_t next = pc::linear(buffer).value + static_cast<uint32_t>(piece);
        const uint32_t segment = std::min<uint32_t>(next >> 4, 0xFFFF);
        buffer = ptr_make(static_cast<uint16_t>(next - segment * 16), static_cast<uint16_t>(segment));
    }
    return total;
}

int32_t file_read(uint16_t handle, pc::FarPtr buffer, int32_t count) {
    return file_transfer(handle, buffer, count, DOS_READ);
}

int32_t file_write(uint16_t handle, pc::FarPtr buffer, int32_t count) {
    return file_transfer(handle, buffer, count, DOS_WRITE);
}

int32_t file_seek(uint16_t handle, int32_t offset, uint16_t origin) {
    RegisterBlock r;
    r.ax = function(0x42, static_cast<uint8_t>(origin));
    r.bx = handle;
    const auto bits = static_cast<uint32_t>(offset);
    r.cx = static_cast<uint16_t>(bits >> 16);
    r.dx = static_cast<uint16_t>(bits);
    if (failed(dos(r))) return -1;
    return static_cast<int32_t>((uint32_t{r.dx} << 16) | r.ax);
}

int32_t file_tell(uint16_t handle) { return file_seek(handle, 0, 1); }

int16_t file_delete(pc::FarPtr path) { return path_call(0x41, path); }

int16_t file_rename(pc::FarPtr old_path, pc::FarPtr new_path) {
    RegisterBlock r;
    r.ax = function(0x56);
    r.ds = ptr_segment(old_path);
    r.dx = ptr_offset(old_path);
    r.es = ptr_segment(new_path);
    r.di = ptr_offset(new_path);
    return failed(dos(r)) ? 0 : 1;
}

int16_t file_exists(pc::FarPtr path) {
    const uint16_t handle = file_open(path, 0);
    if (handle == 0) return 0;
    file_close(handle);
    return 1;
}

int16_t dir_make(pc::FarPtr path) { return path_call(0x39, path); }
int16_t dir_remove(pc::FarPtr path) { return path_call(0x3A, path); }

int16_t drive_current() {
    RegisterBlock r;
    r.ax = function(0x19);
    if (failed(dos(r))) return -1;
    return static_cast<int16_t>(r.ax & 0xFF);
}

int16_t drive_select(int16_t drive) {
    if (drive < 0 || drive > 25) return 0;
    RegisterBlock r;
    r.ax = function(0x0E);
    r.dx = static_cast<uint16_t>(drive);
    if (failed(dos(r))) return 0;
    // DOS answers with the number of drive letters, never with an error.
    return drive < (r.ax & 0xFF) ? 1 : 0;
}

int16_t drive_verify(int16_t drive) { return drive_current() == drive ? 1 : 0; }

void drive_restore(int16_t drive) {
    if (drive >= 0) drive_select(drive);
}

int16_t dir_change(pc::FarPtr path) {
    const int16_t entry_drive = drive_current();
    if (char_at(path, 0) == 0) return 1;
    pc::FarPtr rest = path;
    if (char_at(path, 1) == ':') {
        uint8_t letter = char_at(path, 0);
        if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter - 'a' + 'A');
        const auto drive = static_cast<int16_t>(letter - 'A');
        if (drive_select(drive) == 0) return 0;
        if (drive_verify(drive) == 0) return 0;
        rest = pc::FarPtr{static_cast<uint16_t>(path.offset + 2), path.segment};
    }
    if (char_at(rest, 0) == 0) return 1;
    if (path_call(0x3B, rest) != 0) return 1;
    drive_restore(entry_drive);
    return 0;
}

int16_t dir_current(pc::FarPtr text) {
    const int16_t drive = drive_current();
    if (drive < 0) return 0;
    // The 80-byte buffer DOS fills (at most 64 bytes with the terminator).
    static constexpr pc::StaticBlock kBuffer{"dir_current.buffer", 80};
    const pc::FarPtr buffer = pc::machine().static_block(kBuffer);
    RegisterBlock r;
    r.ax = function(0x47);
    r.dx = 0;  // the default drive
    r.ds = ptr_segment(buffer);
    r.si = ptr_offset(buffer);
    if (failed(dos(r))) return 0;
    const std::string directory = runtime::read_string(buffer, 79);
    runtime::sprintf(text, "%c:\\%s", 'A' + drive, directory.c_str());
    return 1;
}

pc::FarPtr dta_get() {
    RegisterBlock r;
    r.ax = function(0x2F);
    dos(r);
    return ptr_make(r.bx, r.es);
}

int16_t find_first(pc::FarPtr pattern, uint16_t attributes) {
    RegisterBlock r;
    r.ax = function(0x4E);
    r.cx = attributes;
    r.ds = ptr_segment(pattern);
    r.dx = ptr_offset(pattern);
    return failed(dos(r)) ? 0 : 1;
}

int16_t find_next() {
    RegisterBlock r;
    r.ax = function(0x4F);
    return failed(dos(r)) ? 0 : 1;
}

pc::FarPtr far_alloc(uint16_t size) { return runtime::farmalloc(size); }

void far_free(pc::FarPtr block) {
    if (block.is_null()) return;
    runtime::farfree(block);
}

uint16_t ptr_offset(pc::FarPtr p) { return p.offset; }
uint16_t ptr_segment(pc::FarPtr p) { return p.segment; }
pc::FarPtr ptr_make(uint16_t offset, uint16_t segment) { return pc::FarPtr{offset, segment}; }

const char* anim_error_text(int16_t code) {
    static constexpr const char* kTexts[] = {
        "Everything seems ok",
        "Unknown error",
        "Out of memory",
        "Can't find file",
        "Can't make file (disk write-protected?)",
        "Not correct type of file",
        "File internally damaged",
        "Wrong resolution, not 320x200",
        "File too short",
        "Unable to write all of file",
        "Error during seek",
    };
    if (code >= 0) return kTexts[0];
    // PORT: codes past the table have no text of their own.
    if (code < ANIM_ERR_SEEK) return kTexts[-ANIM_ERR_UNKNOWN];
    return kTexts[-code];
}
