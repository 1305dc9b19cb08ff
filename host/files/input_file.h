// What the programs check of a file before they read it: a FIFO would block the
// first read for ever, a device (/dev/zero) never ends, a folder is no file. The
// same check in every tool, said the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "host/files/new_file.h"

namespace host {

// Why path cannot be read as a file ("it is a FIFO, not a file", the host's reason
// for one that is not there or cannot be opened); empty when it can.
std::string unreadable_file(const std::string& path);

// Standard input ("-") kept whole in a working file of its own under TMPDIR, so that
// what reads its input twice, or by name (ffmpeg, the virtual PC's DOS), reads it as
// a file. The file goes with the object, or with the signal that ends the process.
class KeptInput {
public:
    // Writes first, then what is left on descriptor rest up to its end (none for
    // -1); false with the host's reason in error.
    bool keep(std::span<const uint8_t> first, int rest, std::string& error);
    // The file's path while it lives.
    const std::filesystem::path& path() const { return file_.path(); }

private:
    NewFile file_;
};

}  // namespace host
