/*
 * Checks how segment:offset pairs become linear addresses and how the emulated memory behaves at
 * its upper edge. Range requests that leave the address space give an empty or shortened span,
 * scalar reads there see FFh and writes are dropped, while block moves and fills are refused
 * whole. The last addressable byte is FFFF:FFFF, linear 0x10FFEF.
 */
#include "pc/core/memory.h"

#include <gtest/gtest.h>

#include <utility>

namespace pc {
namespace {

TEST(FarPtr, LinearAddressIsSegmentTimesSixteenPlusOffset) {
    struct Case {
        FarPtr p;
        uint32_t linear;
    };
    // The offset comes first in the braces: {0x0004, 0x1123} is 0x1123 * 16 + 4 = 0x11234, the
    // same byte as 1000:1234. The last two rows exceed 0xFFFFF and must not be cut to 20 bits.
    for (const Case& c : {Case{{0x0000, 0x0000}, 0x00000}, Case{{0x1234, 0x1000}, 0x11234},
                          Case{{0x0004, 0x1123}, 0x11234}, Case{{0xFFFF, 0xFFFF}, 0x10FFEF},
                          Case{{0x0010, 0xFFFF}, 0x100000}}) {
        EXPECT_EQ(linear(c.p).value, c.linear);
    }
}

TEST(Memory, RangesThatLeaveTheAddressSpaceGiveNoBytes) {
    Memory memory;
    EXPECT_EQ(memory.bytes(FarPtr{0xFFFF, 0xFFFF}, 1).size(), 1u);
    EXPECT_TRUE(memory.bytes(FarPtr{0xFFFF, 0xFFFF}, 2).empty());
    EXPECT_TRUE(memory.bytes(LinearAddress{kAddressSpaceSize}, 1).empty());
    EXPECT_EQ(memory.bytes(LinearAddress{kAddressSpaceSize}, 0).size(), 0u);
    EXPECT_TRUE(memory.bytes(LinearAddress{0xFFFFFFF0u}, 0x20).empty());  // no wrap-around
    // In 32 bits 16 + 0xFFFFFFFF is 15, so a check on the sum alone would accept this range.
    EXPECT_TRUE(memory.bytes(LinearAddress{16}, 0xFFFFFFFFu).empty());
}

TEST(Memory, AFarRangeIsCutAtTheTopOfTheAddressSpace) {
    Memory memory;
    struct Case {
        FarPtr p;
        uint32_t longest;
        uint32_t size;
    };
    for (const Case& c : {Case{{0x0000, 0x1000}, 64'000, 64'000}, Case{{0xFFFF, 0xFFFF}, 64'000, 1},
                          Case{{0xFFF0, 0xFFFF}, 0x20, 0x10}, Case{{0x0010, 0xFFFF}, 0xFFFFFFFFu, 0xFFF0},
                          Case{{0x0000, 0x0000}, 0, 0}}) {
        const auto span = memory.bytes_within(c.p, c.longest);
        EXPECT_EQ(span.size(), c.size) << std::hex << c.p.segment << ":" << c.p.offset;
        if (!span.empty()) {
            EXPECT_EQ(span.data(), memory.bytes(c.p, 1).data());
        }
    }
    const auto whole = std::as_const(memory).bytes_within(FarPtr{0xFFFF, 0xFFFF}, 2);
    EXPECT_EQ(whole.size(), 1u);
}

TEST(Memory, ScalarAccessOutsideReadsOpenBusAndDropsWrites) {
    Memory memory;
    const LinearAddress last{kAddressSpaceSize - 1};
    memory.write16(last, 0xBEEF);  // the high byte falls outside
    EXPECT_EQ(memory.read8(last), 0xEF);
    EXPECT_EQ(memory.read16(last), 0xFFEF);
    EXPECT_EQ(memory.read8(LinearAddress{kAddressSpaceSize}), 0xFF);
}

TEST(Memory, RecordsAreLittleEndianAndFarPointersOffsetFirst) {
    Memory memory;
    memory.write32(LinearAddress{0x500}, 0x11223344);
    EXPECT_EQ(memory.read8(LinearAddress{0x500}), 0x44);
    EXPECT_EQ(memory.read8(LinearAddress{0x503}), 0x11);
    memory.write_far(LinearAddress{0x600}, FarPtr{0xABCD, 0x1234});
    EXPECT_EQ(memory.read16(LinearAddress{0x600}), 0xABCD);
    EXPECT_EQ(memory.read16(LinearAddress{0x602}), 0x1234);
    EXPECT_EQ(memory.read_far(LinearAddress{0x600}), (FarPtr{0xABCD, 0x1234}));
}

TEST(Memory, ForwardOverlappingMoveRepeatsTheSourceLikeAStringMove) {
    Memory memory;
    memory.write8(LinearAddress{0x1000}, 7);
    memory.write8(LinearAddress{0x1001}, 9);
    // Copying upwards byte by byte reads back bytes just written, so 7, 9 spreads over all eight.
    // A copy that saved the source first would leave zeros from 0x1004 on.
    ASSERT_TRUE(memory.move(LinearAddress{0x1000}, LinearAddress{0x1002}, 6));
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(memory.read8(LinearAddress{0x1000 + i}), i % 2 ? 9 : 7) << i;
    }
    // Two of the three bytes would fit. The call fails before writing them, which the zero read
    // back below confirms.
    EXPECT_FALSE(memory.move(LinearAddress{0x1000}, LinearAddress{kAddressSpaceSize - 2}, 3));
    EXPECT_FALSE(memory.fill(LinearAddress{kAddressSpaceSize - 2}, 1, 3));
    EXPECT_EQ(memory.read8(LinearAddress{kAddressSpaceSize - 2}), 0);
}

}  // namespace
}  // namespace pc
