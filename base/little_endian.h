// Little-endian fields, as every file format and record of the DOS machine lays
// them out: read from bytes, written over bytes, or appended. The caller bounds
// the bytes; nothing here checks.
#pragma once

#include <cstdint>
#include <vector>

namespace base {

constexpr uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint32_t load_le24(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
constexpr uint32_t load_le32(const uint8_t* p) { return load_le24(p) | (uint32_t{p[3]} << 24); }

constexpr void store_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void store_le32(uint8_t* p, uint32_t v) {
    store_le16(p, static_cast<uint16_t>(v));
    store_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void append_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_le24(std::vector<uint8_t>& out, uint32_t v) {
    append_le16(out, static_cast<uint16_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 16));
}
inline void append_le32(std::vector<uint8_t>& out, uint32_t v) {
    append_le16(out, static_cast<uint16_t>(v));
    append_le16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace base
