// Block copies and clears over far memory.
// PORT: a block runs on linearly from its start address instead of wrapping at the
// end of its segment; a block that would leave the address space is not moved.
#include "anim/blocks.h"

#include <algorithm>

#include "pc/core/machine.h"

namespace {

bool overlaps_forward(uint32_t source, uint32_t destination, uint32_t length) {
    return destination > source && destination < source + length;
}

}  // namespace

void mem_copy_bytes(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
    pc::machine().memory().move(pc::linear(source), pc::linear(destination), count);
}

void mem_copy_words(pc::FarPtr source, pc::FarPtr destination, uint16_t words) {
    pc::Memory& memory = pc::machine().memory();
    const uint32_t from = pc::linear(source).value;
    const uint32_t to = pc::linear(destination).value;
    const uint32_t length = uint32_t{words} * 2;
    if (!overlaps_forward(from, to, length)) {
        memory.move(pc::LinearAddress{from}, pc::LinearAddress{to}, length);
        return;
    }
    // A forward-overlapping string move of words repeats the source two bytes at
    // a time, which a byte move would not.
    auto src = memory.bytes(pc::LinearAddress{from}, length);
    auto dst = memory.bytes(pc::LinearAddress{to}, length);
    if (src.empty() || dst.empty()) return;
    for (uint32_t i = 0; i < length; i += 2) {
        const uint8_t lo = src[i];
        const uint8_t hi = src[i + 1];
        dst[i] = lo;
        dst[i + 1] = hi;
    }
}

void mem_copy_byte_pairs(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
    mem_copy_words(source, destination, static_cast<uint16_t>(count / 2));
}

void mem_clear_bytes(pc::FarPtr destination, uint16_t count) {
    pc::machine().memory().fill(pc::linear(destination), 0, count);
}

void mem_clear_words(pc::FarPtr destination, uint16_t words) {
    pc::machine().memory().fill(pc::linear(destination), 0, uint32_t{words} * 2);
}
