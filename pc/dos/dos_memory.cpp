// The memory arena: a chain of memory control blocks in emulated memory from
// kArenaFirstSegment up to kArenaEndSegment. Each block is one paragraph of header
// ('M', or 'Z' for the last; the owner's PSP, 0 when free; the size in paragraphs
// without the header) and its paragraphs after it. First fit; neighbouring free
// blocks are merged.
#include <optional>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/dos_internal.h"

namespace pc {

namespace {

constexpr uint8_t kMiddle = 'M';
constexpr uint8_t kLast = 'Z';
constexpr uint16_t kArenaParagraphs = kArenaEndSegment - kArenaFirstSegment;

struct Block {
    uint16_t header = 0;  // segment of the control block
    uint16_t owner = 0;
    uint16_t size = 0;
    bool free() const { return owner == 0; }
    uint32_t end() const { return uint32_t{header} + 1u + size; }
};

LinearAddress header_address(uint16_t segment) { return linear(FarPtr{0, segment}); }

// The chain as it stands in memory; nothing when it is damaged.
std::optional<std::vector<Block>> load_chain(const Memory& memory) {
    std::vector<Block> chain;
    uint32_t segment = kArenaFirstSegment;
    while (true) {
        if (segment >= kArenaEndSegment) return std::nullopt;
        const LinearAddress a = header_address(static_cast<uint16_t>(segment));
        const uint8_t type = memory.read8(a);
        if (type != kMiddle && type != kLast) return std::nullopt;
        Block b{static_cast<uint16_t>(segment), memory.read16(LinearAddress{a.value + 1}),
                memory.read16(LinearAddress{a.value + 3})};
        if (b.end() > kArenaEndSegment) return std::nullopt;
        chain.push_back(b);
        if (type == kLast) return chain;
        segment = b.end();
    }
}

void store_header(Memory& memory, const Block& b, bool last, bool fresh) {
    const LinearAddress a = header_address(b.header);
    memory.write8(a, last ? kLast : kMiddle);
    memory.write16(LinearAddress{a.value + 1}, b.owner);
    memory.write16(LinearAddress{a.value + 3}, b.size);
    if (fresh) memory.fill(LinearAddress{a.value + 5}, 0, 11);
}

void store_chain(Memory& memory, const std::vector<Block>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        store_header(memory, chain[i], i + 1 == chain.size(), false);
    }
}

void merge_free(std::vector<Block>& chain) {
    for (std::size_t i = 0; i + 1 < chain.size();) {
        if (chain[i].free() && chain[i + 1].free()) {
            chain[i].size = static_cast<uint16_t>(chain[i].size + 1 + chain[i + 1].size);
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

uint16_t largest_free(const std::vector<Block>& chain) {
    uint16_t largest = 0;
    for (const Block& b : chain) {
        if (b.free() && b.size > largest) largest = b.size;
    }
    return largest;
}

// Cuts block i to size paragraphs; what is left after it becomes a free block.
void split(Memory& memory, std::vector<Block>& chain, std::size_t i, uint16_t size) {
    Block& b = chain[i];
    if (b.size <= size) return;
    const Block rest{static_cast<uint16_t>(b.header + 1 + size), 0,
                     static_cast<uint16_t>(b.size - size - 1)};
    b.size = size;
    chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
    store_header(memory, rest, false, true);
}

// The index of the block whose paragraphs start at segment.
std::optional<std::size_t> find_block(const std::vector<Block>& chain, uint16_t segment) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (uint32_t{chain[i].header} + 1u == segment) return i;
    }
    return std::nullopt;
}

}  // namespace

DosResult<uint16_t> Dos::largest_free_block() {
    Memory& memory = machine_.memory();
    auto chain = load_chain(memory);
    if (!chain) {
        // The first use lays out one free block over the whole arena. After that a
        // broken chain is reported, as DOS does, and left as it is.
        if (impl_->arena_laid_out) return {0, DosError::ArenaTrashed};
        chain = std::vector<Block>{{kArenaFirstSegment, 0, kArenaParagraphs - 1}};
        store_header(memory, chain->front(), true, true);
        impl_->arena_laid_out = true;
    }
    impl_->arena_laid_out = true;
    merge_free(*chain);
    store_chain(memory, *chain);
    return {largest_free(*chain), DosError::None};
}

DosResult<uint16_t> Dos::allocate(uint16_t paragraphs) {
    charge();
    Memory& memory = machine_.memory();
    auto chain = load_chain(memory);
    if (!chain) return {0, DosError::ArenaTrashed};
    merge_free(*chain);
    for (std::size_t i = 0; i < chain->size(); ++i) {
        if (!(*chain)[i].free() || (*chain)[i].size < paragraphs) continue;
        split(memory, *chain, i, paragraphs);
        (*chain)[i].owner = kProgramPspSegment;
        store_chain(memory, *chain);
        return {static_cast<uint16_t>((*chain)[i].header + 1), DosError::None};
    }
    store_chain(memory, *chain);
    return {largest_free(*chain), DosError::InsufficientMemory};
}

DosError Dos::free(uint16_t segment) {
    charge();
    Memory& memory = machine_.memory();
    auto chain = load_chain(memory);
    if (!chain) return DosError::ArenaTrashed;
    const auto i = find_block(*chain, segment);
    if (!i) return DosError::InvalidBlock;
    (*chain)[*i].owner = 0;
    merge_free(*chain);
    store_chain(memory, *chain);
    return DosError::None;
}

DosResult<uint16_t> Dos::resize(uint16_t segment, uint16_t paragraphs) {
    charge();
    Memory& memory = machine_.memory();
    auto chain = load_chain(memory);
    if (!chain) return {0, DosError::ArenaTrashed};
    merge_free(*chain);
    const auto found = find_block(*chain, segment);
    if (!found) {
        store_chain(memory, *chain);
        return {0, DosError::InvalidBlock};
    }
    const std::size_t i = *found;
    (*chain)[i].owner = kProgramPspSegment;
    // Growing takes in the free block that follows.
    uint32_t room = (*chain)[i].size;
    const bool next_free = i + 1 < chain->size() && (*chain)[i + 1].free();
    if (next_free) room += 1u + (*chain)[i + 1].size;
    if (paragraphs > (*chain)[i].size && next_free) {
        (*chain)[i].size = static_cast<uint16_t>(room);
        chain->erase(chain->begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    if (paragraphs > room) {
        // KEPT: a block that cannot grow as asked is left as large as it can be, as
        // DOS 3 to 6 do (DosMemoryTest.FailedGrowLeavesTheBlockAsLargeAsPossible).
        store_chain(memory, *chain);
        return {static_cast<uint16_t>(room), DosError::InsufficientMemory};
    }
    split(memory, *chain, i, paragraphs);
    merge_free(*chain);
    store_chain(memory, *chain);
    return {paragraphs, DosError::None};
}

std::optional<LinearAddress> Dos::allocated_block_end(LinearAddress address) const {
    const auto chain = load_chain(machine_.memory());
    if (!chain) return std::nullopt;
    for (const Block& b : *chain) {
        const uint32_t first = (uint32_t{b.header} + 1u) * 16u;
        const uint32_t end = b.end() * 16u;
        if (!b.free() && address.value >= first && address.value < end) return LinearAddress{end};
    }
    return std::nullopt;
}

}  // namespace pc
