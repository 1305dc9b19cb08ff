// Bytes to a descriptor through short and interrupted writes: the one loop every
// writer of the host uses.
#pragma once

#include <cstdint>
#include <span>

namespace host {

// All of bytes at the descriptor's position; false with errno set (EIO for a write
// that took nothing).
bool write_all(int fd, std::span<const uint8_t> bytes);
// All of bytes at offset, the descriptor's position unchanged; false with errno set.
bool write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset);

}  // namespace host
