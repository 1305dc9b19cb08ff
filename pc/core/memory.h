// The real-mode address space: 1 MiB plus the 64 KiB that segment FFFFh reaches
// above it. Every host access to emulated memory goes through Memory::bytes(), which
// refuses any range that leaves the space.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace pc {

static_assert(std::endian::native == std::endian::little,
              "records are stored little-endian, as on the PC");

// A far pointer as the program holds it. Stored in memory as offset word, then
// segment word.
struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;

    constexpr bool is_null() const { return offset == 0 && segment == 0; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// A linear (physical) address. Deliberately a different type from FarPtr.
struct LinearAddress {
    uint32_t value = 0;
    friend constexpr auto operator<=>(LinearAddress, LinearAddress) = default;
};

constexpr LinearAddress linear(FarPtr p) {
    return LinearAddress{uint32_t{p.segment} * 16u + p.offset};
}

// FFFF:FFFF is the highest real-mode address.
constexpr uint32_t kAddressSpaceSize = 0xFFFFu * 16u + 0xFFFFu + 1u;  // 0x10FFF0

// Well-known places in the address space.
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kProgramDataSegment = 0x0100;  // the program's statics
constexpr uint16_t kArenaFirstSegment = 0x1100;   // DOS memory arena, above the data segment ...
constexpr uint16_t kArenaEndSegment = 0xA000;     // ... up to VGA memory
constexpr uint16_t kVgaGraphicsSegment = 0xA000;
constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kDriverSegment = 0xF000;       // entry points of resident drivers

// The BIOS data area, at 0040:0000: kept by the BIOS and, as on the real machine,
// by the adapters and the keyboard.
constexpr uint16_t kBdaShiftState = 0x17;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursor = 0x50;  // page 0: column, row
constexpr uint16_t kBdaTickCount = 0x6C;
constexpr uint16_t kBdaMidnightFlag = 0x70;

class Memory {
public:
    Memory();

    // The one way from emulated memory to host bytes. Empty when the range
    // [address, address + length) does not lie wholly inside the address space.
    std::span<uint8_t> bytes(LinearAddress address, uint32_t length);
    std::span<const uint8_t> bytes(LinearAddress address, uint32_t length) const;
    std::span<uint8_t> bytes(FarPtr p, uint32_t length) { return bytes(linear(p), length); }
    std::span<const uint8_t> bytes(FarPtr p, uint32_t length) const {
        return bytes(linear(p), length);
    }
    // The part of [p, p + longest) that lies inside the address space: a far range
    // that runs off the top is cut there, one that starts beyond it is empty.
    std::span<uint8_t> bytes_within(FarPtr p, uint32_t longest);
    std::span<const uint8_t> bytes_within(FarPtr p, uint32_t longest) const;

    // Scalar accessors. Outside the space a read gives all ones (an open bus) and a
    // write is dropped.
    uint8_t read8(LinearAddress a) const;
    uint16_t read16(LinearAddress a) const;
    uint32_t read32(LinearAddress a) const;
    FarPtr read_far(LinearAddress a) const;
    void write8(LinearAddress a, uint8_t v);
    void write16(LinearAddress a, uint16_t v);
    void write32(LinearAddress a, uint32_t v);
    void write_far(LinearAddress a, FarPtr p);

    uint8_t read8(FarPtr p) const { return read8(linear(p)); }
    uint16_t read16(FarPtr p) const { return read16(linear(p)); }
    uint32_t read32(FarPtr p) const { return read32(linear(p)); }
    FarPtr read_far(FarPtr p) const { return read_far(linear(p)); }
    void write8(FarPtr p, uint8_t v) { write8(linear(p), v); }
    void write16(FarPtr p, uint16_t v) { write16(linear(p), v); }
    void write32(FarPtr p, uint32_t v) { write32(linear(p), v); }
    void write_far(FarPtr p, FarPtr v) { write_far(linear(p), v); }

    // A string move, lowest address first, so an overlapping copy to a higher
    // address repeats the source as a real REP MOVSB does. False, with nothing
    // moved, when either range leaves the space.
    bool move(LinearAddress source, LinearAddress destination, uint32_t length);
    bool fill(LinearAddress destination, uint8_t value, uint32_t length);

    void clear();

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    // Zeroed pages from the host, touched only where the machine writes: a machine
    // is cheap to make.
    std::unique_ptr<uint8_t[], Free> bytes_;
};

}  // namespace pc
