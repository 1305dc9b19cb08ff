// A file read front to back through a window of it, and chunk data read from it
// byte by byte: a frame of any size costs the window's memory, never its own. A
// file that lies in memory already is read in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "flic/source.h"

namespace flic {

class Window {
public:
    // The most bytes one call may ask to have in a row.
    static constexpr size_t kCapacity = size_t{1} << 20;

    explicit Window(Source& source);

    // The bytes [at, at + n) of the file, n at most kCapacity and at + n at most
    // limit, which bounds what is read ahead (limit at most the file's size). Null
    // when the file cannot give them (failed() then says why). available: how many
    // bytes from at lie in a row, up to limit (n or more).
    const uint8_t* get(uint64_t at, size_t n, uint64_t limit, size_t& available);
    // Whether a read failed since the last clear_failure(), and why.
    bool failed() const { return !why_.empty(); }
    const std::string& why() const { return why_; }
    void clear_failure() { why_.clear(); }

private:
    Source& source_;
    std::span<const uint8_t> memory_;  // the whole file, when it is in memory
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;  // the file offset of buffer_[0]
    size_t length_ = 0;   // the bytes of buffer_ that hold the file
    std::string why_;
};

// The bytes [begin, end) of a file, front to back; every read past the end (or
// where the file cannot be read) gives false.
class Cursor {
public:
    // The most bytes take() gives in a row.
    static constexpr size_t kMaxTake = Window::kCapacity;

    // Reads ahead up to ahead (end or beyond: what the caller reads next).
    Cursor(Window& window, uint64_t begin, uint64_t end, uint64_t ahead)
        : window_(window), at_(begin), end_(end), ahead_(std::max(ahead, end)) {}

    bool byte(uint8_t& v) {
        if (p_ == e_ && !refill(1)) return false;
        v = *p_++;
        return true;
    }
    bool word(uint16_t& v) {
        // A refill at the end of the data may give only one byte: no word.
        if (size_t(e_ - p_) < 2 && (!refill(2) || size_t(e_ - p_) < 2)) return false;
        v = base::load_le16(p_);
        p_ += 2;
        return true;
    }
    // Up to n bytes (at most kMaxTake) from here: fewer where the data ends.
    std::span<const uint8_t> take(size_t n) {
        if (size_t(e_ - p_) < n) refill(n);
        const size_t have = std::min(n, size_t(e_ - p_));
        const std::span<const uint8_t> bytes(p_, have);
        p_ += have;
        return bytes;
    }

private:
    // At least min(n, what is left) bytes in a row at p_; false when none are left.
    bool refill(size_t n);

    Window& window_;
    uint64_t at_ = 0;  // the file offset of base_
    uint64_t end_ = 0;
    uint64_t ahead_ = 0;
    const uint8_t* base_ = nullptr;
    const uint8_t* p_ = nullptr;
    const uint8_t* e_ = nullptr;
};

}  // namespace flic
