// The run time reaches the machine only through interrupts 10h and 21h, and keeps
// its own state (the text attribute, the output buffer) in the program's data.
#include "runtime/c_runtime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "pc/bios/bios.h"
#include "pc/core/machine.h"

namespace runtime {

using namespace pc;

namespace {

// Standard output goes to DOS through a buffer of this size in the data segment.
constexpr uint16_t kOutputBufferSize = kStdoutBuffer.size;
constexpr uint8_t kNormalAttribute = 0x07;  // light grey on black
constexpr uint16_t kStdout = 1;
constexpr uint16_t kBdaRows = 0x84;  // rows less one, kept by EGA and VGA BIOSes

bool failed(uint16_t flags) { return (flags & Registers::kCarryFlag) != 0; }

uint16_t dos(Registers& r) { return machine().interrupt(0x21, r); }

// The text attribute that clrscr fills with.
constexpr StaticBlock kAttribute{"runtime.attribute", 1};

// The attribute lives in emulated memory, so whichever text call comes first creates its block.
// The default is stored only on that creation; later calls must leave the byte alone or a
// textbackground setting would be lost before clrscr reads it.
FarPtr attribute_slot() {
    bool created = false;
    const FarPtr slot = machine().static_block(kAttribute, &created);
    if (created) machine().memory().write8(slot, kNormalAttribute);
    return slot;
}

// Formats in two passes: the first only measures, on a copy of args because vsnprintf uses up the
// list it is given. An empty result and a formatting error both come back as an empty string.
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    // One byte more than the text, for the NUL that vsnprintf always writes; the resize below
    // drops it again.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Writes text to handle 1 in pieces of the buffer; false when DOS refuses or
// takes fewer bytes.
bool write_stdout(std::string_view text) {
    const FarPtr buffer = machine().static_block(kStdoutBuffer);
    if (buffer.is_null()) return false;
    while (!text.empty()) {
        // A text of 1,200 bytes leaves as 512, 512 and 176.
        const auto n = static_cast<uint16_t>(std::min<std::size_t>(text.size(), kOutputBufferSize));
        const auto out = machine().memory().bytes(buffer, n);
        std::memcpy(out.data(), text.data(), n);
        Registers r;
        r.ax = 0x4000;
        r.bx = kStdout;
        r.cx = n;
        r.ds = buffer.segment;
        r.dx = buffer.offset;
        // DOS can clear the carry flag and still take only part of the piece, so the count in AX
        // is checked too. Pieces sent before a failure stay written.
        if (failed(dos(r)) || r.ax != n) return false;
        text.remove_prefix(n);
    }
    return true;
}

// Copies bytes to emulated memory at destination, stopping at the end of the space.
void copy_out(FarPtr destination, std::string_view bytes, bool with_nul) {
    Memory& memory = machine().memory();
    // Counting in linear addresses lets the copy run on past a segment's 64 KB, where a 16-bit
    // offset would wrap.
    uint32_t a = linear(destination).value;
    for (char c : bytes) {
        if (a >= kAddressSpaceSize) return;
        memory.write8(LinearAddress{a++}, static_cast<uint8_t>(c));
    }
    if (with_nul && a < kAddressSpaceSize) memory.write8(LinearAddress{a}, 0);
}

}  // namespace

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    return write_stdout(text) ? static_cast<int>(text.size()) : -1;
}

int puts(const char* text) {
    std::string line(text);
    line.push_back('\n');
    return write_stdout(line) ? 0 : -1;
}

int sprintf(FarPtr buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    copy_out(buffer, text, true);
    // The length is that of the whole formatted text, even if copy_out stopped early at the end of
    // the address space.
    return static_cast<int>(text.size());
}

FarPtr strcpy(FarPtr destination, const char* source) {
    copy_out(destination, std::string_view(source), true);
    return destination;
}

FarPtr strcpy(FarPtr destination, FarPtr source) {
    Memory& memory = machine().memory();
    // Byte by byte, lowest first, as the string instructions go.
    const uint32_t from = linear(source).value;
    const uint32_t to = linear(destination).value;
    // Each byte is stored before the next is read, so an overlapping string moves intact to a
    // lower address.
    for (uint32_t i = 0; from + i < kAddressSpaceSize && to + i < kAddressSpaceSize; ++i) {
        const uint8_t c = memory.read8(LinearAddress{from + i});
        memory.write8(LinearAddress{to + i}, c);
        if (c == 0) break;
    }
    return destination;
}

// Ends at a NUL, at max bytes or at the end of the address space, and the result does not tell
// which.
std::string read_string(FarPtr s, std::size_t max) {
    const Memory& memory = machine().memory();
    std::string out;
    for (uint32_t a = linear(s).value; a < kAddressSpaceSize && out.size() < max; ++a) {
        const uint8_t c = memory.read8(LinearAddress{a});
        if (c == 0) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::size_t strlen(FarPtr s) {
    const Memory& memory = machine().memory();
    std::size_t n = 0;
    // The bound is tested first, so read8 never gets an address past the end.
    for (uint32_t a = linear(s).value; a < kAddressSpaceSize && memory.read8(LinearAddress{a}) != 0;
         ++a) {
        ++n;
    }
    return n;
}

void textmode(int mode) {
    Registers r;
    // The mask keeps AH at 0, the set-mode function, whatever the caller passes.
    r.ax = static_cast<uint16_t>(mode & 0xFF);
    machine().interrupt(0x10, r);
    // A mode change brings the text attribute back to normal.
    machine().memory().write8(attribute_slot(), kNormalAttribute);
}

void textbackground(int colour) {
    const FarPtr slot = attribute_slot();
    const uint8_t attribute = machine().memory().read8(slot);
    // Keeps the foreground and bit 7 and replaces bits 4 to 6: 07h with colour 1 becomes 17h, and
    // colour 9 gives the same because only its low three bits count.
    machine().memory().write8(
        slot, static_cast<uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4)));
}

void clrscr() {
    const Memory& memory = machine().memory();
    const uint8_t columns = memory.read8(FarPtr{kBdaColumns, kBiosDataSegment});
    const uint8_t last_row = memory.read8(FarPtr{kBdaRows, kBiosDataSegment});
    Registers r;
    r.ax = 0x0600;  // scroll up, 0 lines: clear the window
    // The scroll function takes the attribute for the blank lines in BH.
    r.bx = static_cast<uint16_t>(memory.read8(attribute_slot()) << 8);
    r.cx = 0;
    // DH and DL name the window's last row and column, both inclusive, so 80 columns give 79. A
    // zero in the BIOS data falls back to 25 rows or 80 columns.
    r.set_dh(last_row != 0 ? last_row : 24);
    r.set_dl(static_cast<uint8_t>((columns != 0 ? columns : 80) - 1));
    machine().interrupt(0x10, r);
    // Scrolling does not move the cursor; function 02h puts it at row 0, column 0 of page 0.
    Registers home;
    home.ax = 0x0200;
    home.bx = 0;
    home.dx = 0;
    machine().interrupt(0x10, home);
}

int32_t filelength(int handle) {
    auto seek = [handle](uint8_t origin, uint32_t offset, uint32_t& position) {
        Registers r;
        r.ax = static_cast<uint16_t>(0x4200 | origin);
        r.bx = static_cast<uint16_t>(handle);
        r.cx = static_cast<uint16_t>(offset >> 16);
        r.dx = static_cast<uint16_t>(offset);
        if (failed(dos(r))) return false;
        // DOS returns the new position in DX:AX: 0001h and 86A0h make 100,000.
        position = (uint32_t{r.dx} << 16) | r.ax;
        return true;
    };
    uint32_t saved = 0, length = 0, restored = 0;
    // The order matters: note the current position, seek to the end to learn the length, then go
    // back so the caller's next read is undisturbed. A failure at any step skips the rest.
    if (!seek(1, 0, saved) || !seek(2, 0, length) || !seek(0, saved, restored)) return -1;
    return static_cast<int32_t>(length);
}

unsigned dos_open(FarPtr path, unsigned mode, int* handle) {
    Registers r;
    r.ax = static_cast<uint16_t>(0x3D00 | (mode & 0xFF));
    r.ds = path.segment;
    r.dx = path.offset;
    // On failure AX holds the error number, and *handle keeps its old value.
    if (failed(dos(r))) return r.ax;
    *handle = r.ax;
    return 0;
}

namespace {
// Functions 3Fh and 40h take the same registers.
unsigned dos_transfer(uint16_t function, int handle, FarPtr buffer, unsigned count, unsigned* moved) {
    Registers r;
    r.ax = function;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(count);
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    // Success can still mean fewer bytes than asked for, as at the end of a file, so callers must
    // look at *moved. It is not written on an error.
    if (failed(dos(r))) return r.ax;
    *moved = r.ax;
    return 0;
}
}  // namespace

unsigned dos_read(int handle, FarPtr buffer, unsigned count, unsigned* bytes_read) {
    return dos_transfer(0x3F00, handle, buffer, count, bytes_read);
}

unsigned dos_write(int handle, FarPtr buffer, unsigned count, unsigned* bytes_written) {
    return dos_transfer(0x4000, handle, buffer, count, bytes_written);
}

unsigned dos_close(int handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = static_cast<uint16_t>(handle);
    return failed(dos(r)) ? r.ax : 0u;
}

unsigned dos_allocmem(unsigned paragraphs, unsigned* segment) {
    Registers r;
    r.ax = 0x4800;
    r.bx = static_cast<uint16_t>(paragraphs);
    if (failed(dos(r))) {
        // Only error 8 brings a size in BX, so *segment is then a count of paragraphs and not a
        // segment.
        if (r.ax == 8) *segment = r.bx;  // the largest block there is
        return r.ax;
    }
    *segment = r.ax;
    return 0;
}

unsigned dos_freemem(unsigned segment) {
    Registers r;
    r.ax = 0x4900;
    r.es = static_cast<uint16_t>(segment);
    return failed(dos(r)) ? r.ax : 0u;
}

FarPtr farmalloc(uint32_t size) {
    if (size == 0 || size > kFarHeapLargestBlock) return FarPtr{};
    unsigned segment = 0;
    // Rounds up to 16-byte paragraphs: 1 byte takes 1, 17 take 2 and 65,520 take 4,095.
    if (dos_allocmem((size + 15) / 16, &segment) != 0) return FarPtr{};
    return FarPtr{0, static_cast<uint16_t>(segment)};
}

void farfree(FarPtr block) {
    if (block.is_null()) return;
    // The segment alone identifies the block, since farmalloc hands out offset 0. DOS's answer is
    // dropped.
    dos_freemem(block.segment);
}

}  // namespace runtime
