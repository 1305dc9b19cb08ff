// Where pictures come from: image files, an FLI file through the library's decoder,
// an animated GIF through giflib, any other video through the ffmpeg program. A
// source is read from its start once or twice (a sequence's palette is made from
// every picture before the first frame is written).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/fli/picture.h"
#include "pc/core/rate.h"

namespace fli {

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Back at the first picture: empty, or why it cannot be.
    virtual std::string rewind() = 0;
    // True with the next picture; false at the end (error empty) or on failure.
    virtual bool next(Picture& picture, std::string& error) = 0;
    // What a message names for the picture last asked for.
    virtual std::string where() const = 0;
    // The speed that keeps the source's own pace, if it has one.
    virtual std::optional<int> speed() const { return std::nullopt; }
    // Whether reading the pictures again costs little (no program decodes them
    // again), so that none need be kept between the two passes.
    virtual bool cheap_to_read_again() const { return false; }
    // The delay between pictures in milliseconds, where the source has one.
    virtual std::optional<double> frame_ms() const { return std::nullopt; }
    // How many pictures there are, when that is known before they are read.
    virtual std::optional<size_t> count() const { return std::nullopt; }
    // How many there are about to be, for a progress line: count(), or a guess.
    virtual std::optional<size_t> expected() const { return count(); }
    // Why reading every picture would cost far more than the file's bytes can ask
    // for (beyond_its_bytes), where that is known before they are read; else empty.
    virtual std::string cost_problem() const { return {}; }
    // The frames are to be shown at rate: a source timed by its own clock (video)
    // gives its pictures at that rate, repeating or dropping them, so that it lasts
    // as long as it did. Called before the first rewind.
    virtual void pace(pc::SampleRate) {}
    // What messages call the file: the name the user gave ("-").
    void set_name(std::string name) { name_ = std::move(name); }

protected:
    std::string name_;
};

// What a file of bytes may ask the tools to decode: frames pictures of width x
// height (a picture of 8192x8192 takes a chunk of 6 bytes to fill). Up to 256 Mi
// pixels in all (seconds of work) whatever the file's size, and a thousand pixels
// for each of its bytes beyond that; the reason, naming the sizes, when it asks for
// more.
std::string beyond_its_bytes(uint64_t frames, uint64_t width, uint64_t height, uint64_t bytes);

// Image files, one picture each, in order; names are what messages call them.
std::unique_ptr<PictureSource> image_files(std::vector<std::string> paths, std::vector<std::string> names);

// The source for an animation file by what it holds (not by its name): an FLI, a
// GIF, or (with ffmpeg) any video; name is what messages call it. Null with the
// reason in error when the file cannot be read. The library's decoder runs on the
// virtual PC in use.
std::unique_ptr<PictureSource> animation_file(const std::string& path, const std::string& name, std::string& error);

}  // namespace fli
