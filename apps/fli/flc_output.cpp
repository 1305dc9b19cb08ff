// The FLC file output: frames at the pictures' own size (flc_frames.h), the delay
// in milliseconds, frame 1 and frame 2 where the header says, and the ring frame
// back to frame 1 last. Written front to back, the header last.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "apps/fli/flc_frames.h"
#include "apps/fli/sinks.h"
#include "flic/flic.h"
#include "host/files/new_file.h"
#include "host/files/write_all.h"

namespace fli {

namespace {

// The pixel's shape as the header's two words, dx : dy, the nearest ratio of
// small numbers; 0 : 0 (not set) for square pixels.
std::pair<uint16_t, uint16_t> aspect_fields(double aspect) {
    // Negated so that a NaN aspect also counts as not set, along with zero and negative ones.
    if (!(aspect > 0) || std::abs(aspect - 1.0) < 1e-6) return {0, 0};
    uint16_t best_dx = 1, best_dy = 1;
    // Tries each dy from 1 up with the dx nearest to it and keeps the closest ratio. For 1.2, dy 3
    // gives 4:3, dy 4 gives 5:4, and dy 5 gives 6:5, which is exact and ends the search. If no dx
    // fits in 1..65535, as for 0.0001, the result stays 1:1.
    double best = INFINITY;
    for (int dy = 1; dy <= 1000; ++dy) {
        const long dx = std::lround(aspect * dy);
        if (dx < 1 || dx > 0xFFFF) continue;
        const double off = std::abs(double(dx) / dy - aspect);
        // The margin keeps rounding noise from replacing a ratio by a multiple of it with larger
        // terms.
        if (off < best - 1e-12) {
            best = off;
            best_dx = uint16_t(dx);
            best_dy = uint16_t(dy);
        }
        if (off < 1e-9) break;
    }
    return {best_dx, best_dy};
}

// Calls must come as open, start, put for each picture, then finish. Each frame is coded against
// the one before it, so the last picture is kept, and the first too, for the ring frame. Bytes go
// to memory_ when it is open, else straight to file_.
class FlcOutput final : public FrameSink {
public:
    FlcOutput(std::string output, host::NewFile::Existing existing) : output_(std::move(output)), existing_(existing) {}
    ~FlcOutput() override {
        if (memory_ >= 0) ::close(memory_);
    }

    std::string open() override {
        host::Error error;
        if (!file_.create(output_, host::NewFile::Streams::written, error, existing_)) return error.reason;
        if (file_.is_stream()) {
            // The header is finished last: the file is made in memory and goes out
            // whole once it is done.
            memory_ = ::memfd_create("flc", MFD_CLOEXEC);
            if (memory_ < 0) return std::strerror(errno);
        }
        return {};
    }

    std::string start(const Pace& pace) override {
        header_.kind = flic::Kind::Flc;
        header_.depth = 8;
        // The header holds whole milliseconds: 13.95 becomes 14, and a negative delay becomes 0.
        header_.speed = uint32_t(std::clamp(std::lround(pace.ms), 0L, long{INT32_MAX}));
        return {};
    }

    bool keeps_size() const override { return true; }

    std::string put(const Frame& frame) override {
        if (frames_ == 0) {
            // Checked before the casts to 16 bits below, which would otherwise cut a larger size
            // short.
            if (frame.width < 1 || frame.height < 1 || frame.width > 0xFFFF || frame.height > 0xFFFF)
                return fmt::format("a picture of {}x{}: an FLC holds 1 to 65535 pixels each way", frame.width,
                                   frame.height);
            header_.width = uint16_t(frame.width);
            header_.height = uint16_t(frame.height);
            std::tie(header_.aspect_dx, header_.aspect_dy) = aspect_fields(frame.pixel_aspect);
            // Holds the header's place, so that frame 1 starts right after it and finish can fill
            // it in.
            const std::array<uint8_t, flic::kHeaderSize> blank{};
            if (std::string e = append(blank); !e.empty()) return e;
            header_.oframe1 = flic::kHeaderSize;
        } else if (frame.width != header_.width || frame.height != header_.height) {
            return fmt::format("a picture of {}x{} after those of {}x{}: an FLC's frames have one size", frame.width,
                               frame.height, header_.width, header_.height);
        }
        if (frames_ == 0xFFFF) return "an FLC file holds at most 65,535 frames";
        const FlcPicture now = picture(frame);
        const FlcPicture before = picture(last_);
        // On the first call last_ is still empty, so null is passed and the frame sets every
        // colour and pixel.
        if (std::string e = append(flc_frame(frames_ == 0 ? nullptr : &before, now)); !e.empty()) return e;
        if (frames_ == 0) {
            // Frame 2 starts where frame 1 ends. With a single picture, this is where the ring
            // frame goes.
            header_.oframe2 = uint32_t(written_);
            first_ = frame;
        }
        last_ = frame;
        ++frames_;
        return {};
    }

    std::string finish() override {
        if (frames_ == 0) return "no frame to write";
        const FlcPicture first = picture(first_), last = picture(last_);
        // Turns the last picture back into the first, so a loop can go on from frame 2. It adds to
        // the size but not to the header's frame count.
        if (std::string e = append(flc_frame(&last, first)); !e.empty()) return e;
        header_.size = uint32_t(written_);
        header_.frames = uint16_t(frames_);
        header_.flags = 3;  // finished, with its ring frame
        const auto head = flic::header_to_bytes(header_);
        const int fd = memory_ >= 0 ? memory_ : file_.fd();
        // Overwrites the blank header at offset 0, so written_ does not grow.
        if (!host::write_all_at(fd, head, 0)) return std::strerror(errno);
        if (memory_ >= 0) {
            std::vector<uint8_t> bytes(written_);
            // Reads from offset 0 explicitly, as the appends have left the file position at the
            // end.
            if (::pread(memory_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
                return std::string("cannot read the file back: ") + std::strerror(errno);
            if (!host::write_all(file_.fd(), bytes)) return std::strerror(errno);
        }
        host::Error error;
        return file_.commit(error) ? std::string() : error.reason;
    }

    std::string summary() const override {
        return fmt::format("{}: {} frame{} of {}x{} as FLC, {} ms a frame, {} bytes", shown_name(output_), frames_,
                           frames_ == 1 ? "" : "s", header_.width, header_.height, header_.speed, written_);
    }

private:
    // The result only borrows the frame's pixels and palette, so the frame must outlive it.
    static FlcPicture picture(const Frame& f) {
        return {uint32_t(f.width), uint32_t(f.height), f.pixels, std::span<const uint8_t, 768>(f.palette)};
    }

    std::string append(std::span<const uint8_t> bytes) {
        // Checked before writing, so that written_ always fits the header's 32-bit size and offset
        // fields.
        if (written_ + bytes.size() > UINT32_MAX) return "an FLC file holds at most 4 GiB";
        if (!host::write_all(memory_ >= 0 ? memory_ : file_.fd(), bytes)) return std::strerror(errno);
        written_ += bytes.size();
        return {};
    }

    std::string output_;
    host::NewFile::Existing existing_;
    host::NewFile file_;
    int memory_ = -1;  // where the file is made when it goes out as a stream
    flic::Header header_;
    Frame first_, last_;
    uint64_t written_ = 0;
    size_t frames_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> flc_output(const std::string& output, const OutputChoice& choice) {
    return std::make_unique<FlcOutput>(output, choice.existing);
}

}  // namespace fli
