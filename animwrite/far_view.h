// Host views of emulated memory for the encoders. An encoder turns each far pointer
// it is given into one bounds-checked host span per call and runs its scans on that.
// A range that leaves the address space is read as the bus gives it (all ones past
// the top) into a private copy, and written back byte by byte, dropping what falls
// outside: the same results as byte-wise access, only slower.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "pc/core/machine.h"
#include "pc/core/memory.h"

namespace animwrite {

class ReadView {
public:
    ReadView(pc::FarPtr p, uint32_t length) {
        auto& memory = pc::machine().memory();
        auto direct = std::as_const(memory).bytes(p, length);
        if (direct.size() == length) {
            data_ = direct.data();
            return;
        }
        copy_.resize(length);
        const uint32_t base = pc::linear(p).value;
        for (uint32_t i = 0; i < length; ++i) copy_[i] = memory.read8(pc::LinearAddress{base + i});
        data_ = copy_.data();
    }
    ReadView(const ReadView&) = delete;
    ReadView& operator=(const ReadView&) = delete;

    const uint8_t* data() const { return data_; }

private:
    const uint8_t* data_ = nullptr;
    std::vector<uint8_t> copy_;
};

class WriteView {
public:
    WriteView(pc::FarPtr p, uint32_t capacity) : base_(pc::linear(p).value) {
        auto direct = pc::machine().memory().bytes(p, capacity);
        if (direct.size() == capacity) {
            data_ = direct.data();
            return;
        }
        copy_.assign(capacity, 0);
        data_ = copy_.data();
    }
    WriteView(const WriteView&) = delete;
    WriteView& operator=(const WriteView&) = delete;

    uint8_t* data() { return data_; }

    // Makes the first length bytes reach emulated memory.
    void commit(uint32_t length) {
        if (copy_.empty()) return;
        auto& memory = pc::machine().memory();
        for (uint32_t i = 0; i < length && i < copy_.size(); ++i)
            memory.write8(pc::LinearAddress{base_ + i}, copy_[i]);
    }

private:
    uint32_t base_ = 0;
    uint8_t* data_ = nullptr;
    std::vector<uint8_t> copy_;
};

}  // namespace animwrite
