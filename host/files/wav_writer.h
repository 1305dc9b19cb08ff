// A WAV file of 16-bit mono PCM, written as samples arrive; the sizes in its header
// are filled in at every flush and when it is closed. It is made fresh, and named
// as OutputFile says. On a pipe, where the header cannot be filled in, its sizes
// are the largest a RIFF file can give, which readers take as "to the end".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "host/files/output_file.h"

namespace host {

class WavWriter {
public:
    WavWriter(const std::filesystem::path& path, uint32_t rate,
              OutputFile::Naming naming = OutputFile::Naming::when_closed,
              NewFile::Streams streams = NewFile::Streams::written,
              NewFile::Existing existing = NewFile::Existing::replaced);
    // Closed, when it is named already; else gone, as not whole.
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
    // Fills in the header and closes the file (which takes its name); false when
    // any of it failed, and then a file not yet named is gone.
    bool close();
    // Closes it; a file not yet named is gone.
    void discard() { file_.discard(); }
    std::string not_made() const { return file_.not_made(); }
    uint64_t samples_written() const { return samples_; }
    // The bytes of the file so far: its header and its samples.
    uint64_t bytes_written() const;

private:
    OutputFile file_;
    uint32_t rate_ = 0;
    uint64_t samples_ = 0;
    bool seekable_ = true;
};

}  // namespace host
