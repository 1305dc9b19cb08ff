/*
 * Holds the emulated address space in one zeroed host buffer and checks ranges before touching it.
 * Far pointers are first reduced to linear addresses. Block operations refuse a range that does
 * not fit whole, while the wider scalars are built from read8 and write8, so each byte is checked
 * by itself.
 */
#include "pc/core/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pc {

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kAddressSpaceSize, 1))) {
    if (!bytes_) throw std::bad_alloc();
}

namespace {
bool inside(LinearAddress a, uint32_t length) {
    // Subtracting rather than adding keeps a huge length from wrapping past the check. An empty
    // range exactly at the end still counts as inside.
    return a.value <= kAddressSpaceSize && length <= kAddressSpaceSize - a.value;
}

uint32_t room_from(FarPtr p, uint32_t longest) {
    const uint32_t start = linear(p).value;
    // FFFF:FFF0 is linear 0x10FFE0, which leaves 16 bytes, so a longest of 100 is cut to 16.
    return std::min(longest, start < kAddressSpaceSize ? kAddressSpaceSize - start : 0u);
}
}  // namespace

std::span<uint8_t> Memory::bytes(LinearAddress a, uint32_t length) {
    if (!inside(a, length)) return {};
    return {bytes_.get() + a.value, length};
}

std::span<const uint8_t> Memory::bytes(LinearAddress a, uint32_t length) const {
    if (!inside(a, length)) return {};
    return {bytes_.get() + a.value, length};
}

std::span<uint8_t> Memory::bytes_within(FarPtr p, uint32_t longest) {
    return bytes(linear(p), room_from(p, longest));
}

std::span<const uint8_t> Memory::bytes_within(FarPtr p, uint32_t longest) const {
    return bytes(linear(p), room_from(p, longest));
}

uint8_t Memory::read8(LinearAddress a) const {
    return a.value < kAddressSpaceSize ? bytes_[a.value] : uint8_t{0xFF};
}

uint16_t Memory::read16(LinearAddress a) const {
    // A word read at the last byte, 0x10FFEF, takes its high half from the open bus: 12h there
    // gives FF12h.
    return static_cast<uint16_t>(read8(a) | (read8(LinearAddress{a.value + 1}) << 8));
}

uint32_t Memory::read32(LinearAddress a) const {
    return uint32_t{read16(a)} | (uint32_t{read16(LinearAddress{a.value + 2})} << 16);
}

FarPtr Memory::read_far(LinearAddress a) const {
    return FarPtr{read16(a), read16(LinearAddress{a.value + 2})};
}

void Memory::write8(LinearAddress a, uint8_t v) {
    if (a.value < kAddressSpaceSize) bytes_[a.value] = v;
}

void Memory::write16(LinearAddress a, uint16_t v) {
    write8(a, static_cast<uint8_t>(v));
    write8(LinearAddress{a.value + 1}, static_cast<uint8_t>(v >> 8));
}

void Memory::write32(LinearAddress a, uint32_t v) {
    write16(a, static_cast<uint16_t>(v));
    write16(LinearAddress{a.value + 2}, static_cast<uint16_t>(v >> 16));
}

void Memory::write_far(LinearAddress a, FarPtr p) {
    write16(a, p.offset);
    write16(LinearAddress{a.value + 2}, p.segment);
}

bool Memory::move(LinearAddress source, LinearAddress destination, uint32_t length) {
    if (!inside(source, length) || !inside(destination, length)) return false;
    uint8_t* d = bytes_.get() + destination.value;
    const uint8_t* s = bytes_.get() + source.value;
    // Only a destination inside the source range, above its start, needs the byte loop. Moving 4
    // bytes from 100 to 101 copies the byte at 100 into 101 to 104, where memmove would preserve
    // the source's old contents.
    if (d <= s || d >= s + length) {
        std::memmove(d, s, length);
    } else {
        // Forward overlap: byte by byte, as the string move does.
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
    }
    return true;
}

bool Memory::fill(LinearAddress destination, uint8_t value, uint32_t length) {
    if (!inside(destination, length)) return false;
    std::memset(bytes_.get() + destination.value, value, length);
    return true;
}

// The buffer stays in place, so spans taken earlier remain valid and now show zeros.
void Memory::clear() { std::memset(bytes_.get(), 0, kAddressSpaceSize); }

}  // namespace pc
