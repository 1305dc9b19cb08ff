// A host file written front to back through a buffer of our own, so that what
// reaches the disk is whole pieces (a line, a block of samples) and the first
// failure keeps the host's reason. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "host/system/error.h"

namespace host {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates path. False (with error()) when it cannot.
    bool open(const std::filesystem::path& path);
    bool is_open() const { return fd_ >= 0; }
    // Appends; what is buffered goes out when it passes a block, so the bytes given
    // in one call reach the file together.
    void write(std::span<const uint8_t> bytes);
    void write(std::string_view text) {
        write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    // Everything written so far to the host.
    bool flush();
    // Replaces bytes already in the file (a header), after what is buffered.
    bool write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Flushes and closes; false when anything failed since open.
    bool close();

    bool ok() const { return error_.empty(); }
    // The first failure: the file's path and the host's reason; empty while there is none.
    const Error& error() const { return error_; }

private:
    void fail(int error_number);
    bool write_all(const uint8_t* data, std::size_t size);

    std::filesystem::path path_;
    int fd_ = -1;
    std::string buffer_;
    Error error_;
};

}  // namespace host
