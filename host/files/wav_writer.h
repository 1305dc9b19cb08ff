// A WAV file of 16-bit mono PCM, written as samples arrive; the sizes in its header
// are filled in at every flush and when it is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "host/files/output_file.h"

namespace host {

class WavWriter {
public:
    WavWriter(const std::filesystem::path& path, uint32_t rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False once the file could not be created or a write failed.
    bool ok() const { return file_.ok(); }
    // The first failure (the file's path and the host's reason), empty while there is none.
    const Error& error() const { return file_.error(); }
    void write(std::span<const int16_t> samples);
    // The samples so far on the host, and a header that counts them: a reader (or
    // what is left after the process is killed) sees a whole file.
    bool flush();
    // Fills in the header and closes the file; false when any of it failed.
    bool close();
    uint64_t samples_written() const { return samples_; }

private:
    OutputFile file_;
    uint32_t rate_ = 0;
    uint64_t samples_ = 0;
};

}  // namespace host
