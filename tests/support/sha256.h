// SHA-256 of bytes, as a lowercase hex string: the checksums that fixtures list.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace test_support {

std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace test_support
