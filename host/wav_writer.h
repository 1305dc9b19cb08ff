// A WAV file of 16-bit mono PCM, written as samples arrive; the sizes in its header
// are filled in when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace host {

class WavWriter {
public:
    WavWriter(const std::filesystem::path& path, uint32_t rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False once the file could not be created or a write failed.
    bool ok() const { return ok_; }
    void write(std::span<const int16_t> samples);
    // Fills in the header and closes the file; false when any of it failed.
    bool close();
    uint64_t samples_written() const { return samples_; }

private:
    std::FILE* file_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t samples_ = 0;
    bool ok_ = false;
};

}  // namespace host
