// Where the FLIC reader takes a file's bytes from: any offset, as many as asked,
// so that a file is read a frame at a time rather than held whole. The tools give
// it a host file; the tests and fuzzers, bytes in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flic {

class Source {
public:
    virtual ~Source() = default;
    // The file's length.
    virtual uint64_t size() const = 0;
    // Exactly out.size() bytes from offset, which the caller keeps within size();
    // false with the reason when they cannot be read (a failing disk, a file cut
    // short while it is read).
    virtual bool read(uint64_t offset, std::span<uint8_t> out, std::string& why) = 0;
    // The whole file, where it lies in memory already (nothing need be copied from
    // it); empty otherwise.
    virtual std::span<const uint8_t> in_memory() const { return {}; }
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, std::span<uint8_t> out, std::string& why) override;
    std::span<const uint8_t> in_memory() const override { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace flic
