// Frames as raw RGB24, 320 x 200 x 3 bytes each, back to back: converted from the
// library's indexed pixels and colour map and written by a thread of their own, so
// that converting one frame overlaps decoding the next.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"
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

// Indexed pixels and their 6-bit colour map to RGB24, with (v << 2) | (v >> 4) per
// component. Frames mostly change a few pixels, so only groups of 8 pixels that
// differ from the frame before are converted again, unless the colours changed.
class RgbFrames {
public:
    RgbFrames();
    std::span<const uint8_t> convert(std::span<const uint8_t> pixels, std::span<const uint8_t> map);

private:
    void convert_group(const uint8_t* src, uint8_t* out) const;
    std::span<const uint8_t> picture() const { return std::span<const uint8_t>(rgb_).first(SCREEN_PIXELS * 3); }

    bool first_ = true;
    std::array<uint8_t, COLOUR_MAP_SIZE> map_{};
    std::array<uint8_t, SCREEN_PIXELS> pixels_{};
    std::array<uint32_t, 256> lut_{};
    std::vector<uint8_t> rgb_;
};

// Shared by two threads: the caller's calls open, push and finish; the writer's
// own thread converts and writes. They meet only in the slots, under mutex_.
class RawFrameWriter {
public:
    RawFrameWriter() = default;
    ~RawFrameWriter();
    RawFrameWriter(const RawFrameWriter&) = delete;
    RawFrameWriter& operator=(const RawFrameWriter&) = delete;

    // target: a file name (created, or replaced as existing says), or "-" for
    // standard output.
    bool open(const std::string& target, std::string& error,
              host::NewFile::Existing existing = host::NewFile::Existing::replaced);
    // Queues one frame (copied); false once writing has failed.
    bool push(std::span<const uint8_t> pixels, std::span<const uint8_t> map);
    // Writes what is queued and closes, and the file takes its name; false with the
    // reason in error, and then the file is gone.
    bool finish(std::string& error);
    // Stops, and the file is gone (what was there by its name is kept).
    void abandon();

private:
    struct Slot {
        std::array<uint8_t, SCREEN_PIXELS> pixels;
        std::array<uint8_t, COLOUR_MAP_SIZE> map;
    };
    static constexpr size_t kSlots = 4;

    void run();
    // Ends the writer's thread once what is queued is written; false once a write failed.
    bool drain();

    RawTarget target_;
    int fd_ = -1;
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t first_ = 0;   // the oldest queued slot
    size_t queued_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    int error_ = 0;  // errno of the failed write
    std::thread thread_;
};

}  // namespace fli
