// A host file written front to back through a buffer of our own, so that what
// reaches the disk is whole pieces (a line, a block of samples) and the first
// failure keeps the host's reason. It is made fresh (host/new_file.h): given its
// name when it is closed whole, or at once for a file that must be there while it
// grows. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "host/files/new_file.h"
#include "host/system/error.h"

namespace host {

class OutputFile {
public:
    // When the file takes its name.
    enum class Naming {
        when_closed,  // once closed whole; a failure leaves what was there (a tool's output)
        at_once,      // at open, and then it grows in place (a recording's files)
    };

    OutputFile() = default;
    // Closes it; one not yet named is gone (close() names it).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the file for path. False (with error()) when it cannot.
    bool open(const std::filesystem::path& path, Naming naming = Naming::when_closed,
              NewFile::Streams streams = NewFile::Streams::written,
              NewFile::Existing existing = NewFile::Existing::replaced);
    bool is_open() const { return file_.is_open(); }
    // Open under its name already (Naming::at_once, or a stream).
    bool has_name() const { return file_.has_name(); }
    // Whether bytes already written can be replaced (write_at): not on a pipe.
    bool can_seek() const { return file_.can_seek(); }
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
    // Flushes and closes, and a file not yet named takes its name; false when
    // anything failed since open, and then a file not yet named is gone.
    bool close();
    // Closes it; a file not yet named is gone.
    void discard();

    bool ok() const { return error_.empty(); }
    // The first failure: the file's path and the host's reason; empty while there is none.
    const Error& error() const { return error_; }
    // For a line saying what was not made ("x.wav is not made").
    std::string not_made() const { return file_.not_made(); }

private:
    void fail(int error_number);

    NewFile file_;
    std::string buffer_;
    Error error_;
};

}  // namespace host
