// Video modes, the DAC and the retrace: each through the BIOS or the hardware's
// ports, as the routines on a real PC did.
#include "anim/display.h"

#include <algorithm>

#include "anim/files.h"
#include "base/little_endian.h"
#include "pc/core/machine.h"

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

// The longest colour-chunk body a walk can use: every packet sets at least one
// entry and the walk ends at entry 255, so at most 256 packets of 2 + 3 bytes.
constexpr uint32_t kLongestColourWalk = 2 + 256 * 5;

// The packet walk shared by the DAC and the colour map. store(index, rgb) gets one
// run of entries; the run never passes entry 255 and never reads past the body.
template <class Store>
void walk_colour_chunk(std::span<const uint8_t> body, Store store) {
    if (body.size() < 2) return;
    const uint32_t packets = base::load_le16(body.data());
    std::size_t at = 2;
    uint32_t index = 0;
    for (uint32_t p = 0; p < packets; ++p) {
        if (body.size() - at < 2) return;
        index += body[at];
        uint32_t count = body[at + 1] != 0 ? body[at + 1] : 256u;
        at += 2;
        // PORT: a packet that reaches past entry 255 stops there, and so does the
        // chunk: the map has no entry 256 and the DAC would wrap onto entry 0.
        if (index > 255) return;
        bool last = false;
        if (count > 256 - index) {
            count = 256 - index;
            last = true;
        }
        const std::size_t whole = (body.size() - at) / 3;
        if (count > whole) {
            count = static_cast<uint32_t>(whole);
            last = true;
        }
        if (count > 0) store(index, body.subspan(at, std::size_t{count} * 3));
        if (last) return;
        index += count;
        at += std::size_t{count} * 3;
    }
}

std::span<const uint8_t> host_view(pc::FarPtr p, uint32_t longest) {
    return std::as_const(pc::machine().memory()).bytes_within(p, longest);
}

}  // namespace

uint16_t video_get_mode() {
    RegisterBlock r;
    r.ax = 0x0F00;
    sys_interrupt(0x10, &r, &r);
    return r.ax & 0xFF;
}

void video_set_mode(uint16_t mode) {
    RegisterBlock r;
    r.ax = static_cast<uint16_t>(mode & 0xFF);
    sys_interrupt(0x10, &r, &r);
}

void wait_retrace_start() {
    pc::Machine& m = pc::machine();
    while ((m.port_in8(kInputStatus) & kRetraceBit) == 0) {
    }
}

void wait_retrace_end() {
    pc::Machine& m = pc::machine();
    while ((m.port_in8(kInputStatus) & kRetraceBit) != 0) {
    }
}

void dac_apply_colour_chunk(std::span<const uint8_t> body) {
    pc::Machine& m = pc::machine();
    walk_colour_chunk(body, [&m](uint32_t index, std::span<const uint8_t> rgb) {
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            m.port_out8(kDacWriteIndex, static_cast<uint8_t>(index++));
            m.port_out8(kDacData, rgb[i]);
            m.port_out8(kDacData, rgb[i + 1]);
            m.port_out8(kDacData, rgb[i + 2]);
        }
    });
}

void cmap_apply_colour_chunk(std::span<const uint8_t> body, pc::FarPtr colour_map) {
    pc::Memory& memory = pc::machine().memory();
    walk_colour_chunk(body, [&](uint32_t index, std::span<const uint8_t> rgb) {
        const pc::LinearAddress to{pc::linear(colour_map).value + 3 * index};
        const auto target = memory.bytes(to, static_cast<uint32_t>(rgb.size()));
        if (target.size() == rgb.size()) std::copy(rgb.begin(), rgb.end(), target.begin());
    });
}

void dac_apply_colour_chunk(pc::FarPtr body) {
    dac_apply_colour_chunk(host_view(body, kLongestColourWalk));
}

void cmap_apply_colour_chunk(pc::FarPtr body, pc::FarPtr colour_map) {
    cmap_apply_colour_chunk(host_view(body, kLongestColourWalk), colour_map);
}

void dac_set_colours(uint16_t first, uint16_t count, pc::FarPtr table) {
    pc::Machine& m = pc::machine();
    const pc::Memory& memory = m.memory();
    const uint32_t base = pc::linear(table).value;
    // PORT: the short delay between data writes is the time the port access itself
    // takes on the machine; no extra wait is modelled.
    for (uint32_t k = 0; k < count; ++k) {
        m.port_out8(kDacWriteIndex, static_cast<uint8_t>(first + k));
        for (uint32_t c = 0; c < 3; ++c) {
            m.port_out8(kDacData, memory.read8(pc::LinearAddress{base + 3 * k + c}));
        }
    }
}
