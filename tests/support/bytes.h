// Bytes of test files, built little-endian as the DOS formats lay them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/little_endian.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) { base::append_le16(b, v); }
inline void put32(Bytes& b, uint32_t v) { base::append_le32(b, v); }

// A 16-bit field written over the bytes at offset at.
inline void poke16(Bytes& b, std::size_t at, uint16_t v) {
    b.at(at + 1);  // past the end throws std::out_of_range
    base::store_le16(b.data() + at, v);
}

// The little-endian field of width bytes (at most 4) at offset at, read from bytes
// or from a string of them; a field past the end throws std::out_of_range.
template <class ByteString>
uint32_t le(const ByteString& b, std::size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}
template <class ByteString>
uint32_t le16(const ByteString& b, std::size_t at) {
    return le(b, at, 2);
}
template <class ByteString>
uint32_t le24(const ByteString& b, std::size_t at) {
    return le(b, at, 3);
}
template <class ByteString>
uint32_t le32(const ByteString& b, std::size_t at) {
    return le(b, at, 4);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace test_support
