/*
 * Cursor walks a byte range by pointer and calls refill() when it runs short; Window answers from
 * file memory or one reused buffer. A later get() may overwrite that buffer, ending earlier
 * pointers.
 */
#include "flic/window.h"

namespace flic {

Window::Window(Source& source) : source_(source), memory_(source.in_memory()) {}

const uint8_t* Window::get(uint64_t at, size_t n, uint64_t limit, size_t& available) {
    if (!memory_.empty()) {
        available = size_t(limit - at);
        return memory_.data() + at;
    }
    if (at < start_ || at + n > start_ + length_) {
        size_t length = size_t(std::min<uint64_t>(limit - at, kCapacity));
        if (buffer_.size() < length) buffer_.resize(length);
        // A failed read may leave the buffer partly overwritten, so it counts as empty until one
        // succeeds.
        length_ = 0;
        std::string why;
        // What was read ahead need not be readable: then only what was asked for.
        if (!source_.read(at, std::span<uint8_t>(buffer_).first(length), why) &&
            (length == n || !source_.read(at, std::span<uint8_t>(buffer_).first(length = n), why))) {
            if (why_.empty()) why_ = why;
            return nullptr;
        }
        start_ = at;
        length_ = length;
    }
    available = size_t(std::min(start_ + length_, limit) - at);
    return buffer_.data() + (at - start_);
}

bool Cursor::refill(size_t n) {
    // Starts at the first unread byte, so a split word comes back whole.
    const uint64_t at = at_ + uint64_t(p_ - base_);
    if (at >= end_) return false;
    const size_t want = size_t(std::min<uint64_t>(n, end_ - at));
    size_t available = 0;
    const uint8_t* bytes = window_.get(at, want, ahead_, available);
    if (bytes == nullptr) {
        // What cannot be read ends the data here.
        at_ = end_;
        base_ = p_ = e_ = nullptr;
        return false;
    }
    at_ = at;
    base_ = p_ = bytes;
    // Read-ahead may pass end_: with 10 bytes available and 4 left, e_ stops after 4.
    e_ = bytes + std::min<uint64_t>(available, end_ - at);
    return true;
}

}  // namespace flic
