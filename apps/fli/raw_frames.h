// Frames as raw RGB24, width x height x 3 bytes each, back to back: converted from
// the indexed pixels where the decoder left them and written on the caller's
// thread, so no frame is copied on its way.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/files/new_file.h"

namespace fli {

// Where raw frames go: standard output for "-", else a new file (host/new_file.h)
// that takes target's name once all is written.
class RawTarget {
public:
    // False with the host's reason in error.
    bool open(const std::string& target, std::string& error,
              host::NewFile::Existing existing = host::NewFile::Existing::replaced);
    int fd() const { return standard_output_ ? 1 : file_.fd(); }
    // The file takes its name; false with the reason in error (and then it is gone).
    bool finish(std::string& error);
    // The file is gone, not whole.
    void abandon() { file_.discard(); }

private:
    host::NewFile file_;
    bool standard_output_ = false;
};

// Indexed pictures through their 8-bit palettes to RGB24. Frames mostly change a
// few pixels, so only blocks of 64 pixels that differ from the picture before are
// converted again, unless the colours changed.
class RgbFrames {
public:
    std::span<const uint8_t> convert(std::span<const uint8_t> pixels, const std::array<uint8_t, 768>& palette);

private:
    bool first_ = true;
    std::array<uint8_t, 768> palette_{};
    std::array<uint32_t, 256> lut_{};  // each entry's red, green and blue in its low three bytes
    std::vector<uint8_t> pixels_;      // the picture last converted
    std::vector<uint8_t> rgb_;
};

class RawFrameWriter {
public:
    // target: a file name (created, or replaced as existing says), or "-" for
    // standard output.
    bool open(const std::string& target, std::string& error,
              host::NewFile::Existing existing = host::NewFile::Existing::replaced);
    // Converts and writes one frame; false with the host's reason.
    bool write(std::span<const uint8_t> pixels, const std::array<uint8_t, 768>& palette, std::string& error);
    // The file takes its name; false with the reason in error, and then the file is gone.
    bool finish(std::string& error) { return target_.finish(error); }
    // The file is gone (what was there by its name is kept).
    void abandon() { target_.abandon(); }

private:
    RawTarget target_;
    RgbFrames rgb_;
};

}  // namespace fli
