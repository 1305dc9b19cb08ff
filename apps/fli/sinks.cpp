#include "apps/fli/sinks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "anim/files.h"
#include "animwrite/memory_screen.h"
#include "animwrite/writer.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/frame_folder.h"
#include "apps/fli/gif_writer.h"
#include "apps/fli/pace.h"
#include "apps/fli/picture.h"
#include "apps/fli/raw_frames.h"
#include "host/files/new_file.h"
#include "host/files/png_writer.h"
#include "host/files/write_all.h"
#include "host/record/video_frame.h"
#include "host/screen/window_render.h"
#include "host/system/child_process.h"
#include "host/system/ffmpeg.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/machine.h"

namespace fli {

namespace {

namespace fs = std::filesystem;

// ", 1234 bytes": the size of a file made so far; nothing for a stream, whose size
// is not known here.
std::string written_bytes(const host::NewFile& file) {
    struct stat st {};
    if (file.is_stream() || ::stat(file.path().c_str(), &st) != 0) return {};
    return fmt::format(", {} bytes", st.st_size);
}

// --- FLI, through the library's writer

class FliOutput final : public FrameSink {
public:
    FliOutput(std::string output, host::NewFile::Existing existing) : output_(std::move(output)), existing_(existing) {}
    ~FliOutput() override {
        if (handle_ != 0) file_close(handle_);
        release();
        if (memory_ >= 0) ::close(memory_);
    }

    std::string open() override {
        host::Error error;
        // Said as the library says what it could not do, with the host's reason.
        if (!file_.create(output_, host::NewFile::Streams::written, error, existing_)) {
            if (error.reason == host::NewFile::kExists) return error.reason;
            return fmt::format("{}: {}", anim_error_text(ANIM_ERR_CREATE), error.reason);
        }
        if (file_.is_stream()) {
            // The header is finished last: the file is made in memory and goes out
            // whole once it is done.
            memory_ = ::memfd_create("fli", MFD_CLOEXEC);
            if (memory_ < 0) return std::strerror(errno);
        }
        return {};
    }

    std::string start(const Pace& pace) override {
        speed_ = pace.speed;
        // PORT: the library writes the file through the descriptor it is made on, so
        // that it reaches that file whatever its name.
        const std::string path = fmt::format("/proc/self/fd/{}", memory_ >= 0 ? memory_ : file_.fd());
        pc::Machine& machine = pc::machine();
        const DosName name = dos_name(path);
        if (!name.problem.empty()) return name.problem;
        static constexpr pc::StaticBlock kEncodeHeader{"encode.header", ANIM_HEADER_SIZE};
        header_ = machine.static_block(kEncodeHeader);
        current_ = screen_alloc_320x200();
        previous_ = screen_alloc_320x200();
        work_ = screen_alloc_320x200();
        if (current_.is_null() || previous_.is_null() || work_.is_null()) return error_text(ANIM_ERR_NO_MEMORY);
        const int16_t created = anim_create(name.name, header_, static_cast<int16_t>(speed_));
        if (created < 0) return error_text(created);
        handle_ = static_cast<uint16_t>(created);
        return {};
    }

    std::string put(const Frame& frame) override {
        // PORT: the host places the image in the Screen, as a program would draw it.
        auto pixels = pc::machine().memory().bytes(screen_pixels(current_), SCREEN_PIXELS);
        std::copy(frame.pixels.begin(), frame.pixels.end(), pixels.begin());
        colour_map_store(screen_colour_map(current_), frame.colours());
        const int16_t result =
            anim_write_next_frame(handle_, header_, current_, frames_ == 0 ? pc::FarPtr{} : previous_);
        if (result < 0) return error_text(result);
        ++frames_;
        std::swap(current_, previous_);
        return {};
    }

    std::string finish() override {
        const int16_t finished = anim_finish(handle_, header_, previous_, work_);
        file_close(handle_);
        handle_ = 0;
        if (finished < 0) return error_text(finished);
        header_record_ = anim_header_load(header_);
        if (memory_ >= 0) {
            std::vector<uint8_t> bytes(header_record_.size);
            if (::pread(memory_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
                return std::string("cannot read the file back: ") + std::strerror(errno);
            if (!host::write_all(file_.fd(), bytes)) {
                return file_.is_standard_output()
                           ? std::strerror(errno)
                           : fmt::format("{}: {}", anim_error_text(ANIM_ERR_WRITE), std::strerror(errno));
            }
        }
        host::Error error;
        if (!file_.commit(error)) {
            return fmt::format("{}: {}", anim_error_text(ANIM_ERR_WRITE), error.reason);
        }
        return {};
    }

    std::string summary() const override {
        const double raw = double(frames_) * (SCREEN_PIXELS + COLOUR_MAP_SIZE);
        const std::string pace = speed_ == 0 ? "as fast as it can be read"
                                             : fmt::format("{:.2f} frames per second", fps_for_speed(speed_));
        return fmt::format("{}: {} frame{}, speed {} ({}), {} bytes, {:.1f}% of the raw images", shown_name(output_),
                           header_record_.frames, header_record_.frames == 1 ? "" : "s", speed_, pace,
                           header_record_.size, 100.0 * header_record_.size / raw);
    }

private:
    void release() {
        for (pc::FarPtr* s : {&work_, &previous_, &current_}) {
            if (!s->is_null()) screen_free(*s);
            *s = {};
        }
    }

    std::string output_;
    host::NewFile::Existing existing_;
    host::NewFile file_;
    int memory_ = -1;  // where the file is made when it goes out as a stream
    int speed_ = 0;
    pc::FarPtr header_{};
    pc::FarPtr current_{}, previous_{}, work_{};
    uint16_t handle_ = 0;
    size_t frames_ = 0;
    AnimHeader header_record_{};
};

std::array<uint8_t, 768> eight_bit(const ColourMap& colours) {
    return host::palette_from_dac(std::span<const uint8_t, 768>(colours.data(), colours.size()));
}

// --- GIF: the frames' indices and palettes as they are, so it is lossless; each
// frame's delay the nearest hundredths of a second with the rounding carried;
// looping for ever, as the player does. A frame after the first holds only the
// rectangle of what changed on the screen (an index, or its colour), and within it
// the pixels that did not change may be transparent, whichever LZW makes shorter.
// With an aspect, rows or columns are repeated, nearest first, until the picture
// has that shape.

class GifOutput final : public FrameSink {
public:
    GifOutput(std::string output, const OutputChoice& choice)
        : output_(std::move(output)), existing_(choice.existing), aspect_(choice.aspect) {}

    std::string open() override {
        host::Error error;
        return file_.create(output_, host::NewFile::Streams::written, error, existing_) ? std::string() : error.reason;
    }

    std::string start(const Pace& pace) override {
        rate_ = frame_rate(pace.speed);
        return {};
    }

    std::string put(const Frame& frame) override {
        const std::array<uint8_t, 768> palette = eight_bit(frame.colours());
        shape(frame);
        OnItsWay frame_out;
        if (frames_ == 0) {
            global_ = palette;
            gif::put_screen(frame_out.bytes, width_, height_, global_);
            gif::put_loop(frame_out.bytes);
        }
        frame_out.image.delay = int(centiseconds_before(frames_ + 1, rate_) - centiseconds_before(frames_, rate_));
        if (palette != global_) frame_out.image.local = palette;
        changed_rectangle(palette, frame_out);
        shown_.swap(pixels_);
        shown_palette_ = palette;
        ++frames_;
        on_their_way_.push_back(std::move(frame_out));
        return on_their_way_.size() > kOnTheirWay ? write_oldest() : std::string();
    }

    std::string finish() override {
        while (!on_their_way_.empty()) {
            if (std::string e = write_oldest(); !e.empty()) return e;
        }
        std::vector<uint8_t> out;
        gif::put_trailer(out);
        if (std::string e = write(out); !e.empty()) return e;
        bytes_ = written_bytes(file_);
        host::Error failure;
        return file_.commit(failure) ? std::string() : failure.reason;
    }

    std::string summary() const override {
        return fmt::format("{}: {} frame{} as GIF{}, {:.2f} s a loop{}", shown_name(output_), frames_,
                           frames_ == 1 ? "" : "s", aspect_ ? fmt::format(" of {}x{}", width_, height_) : std::string(),
                           double(centiseconds_before(frames_, rate_)) / 100.0, bytes_);
    }

private:
    // The frame's pixels into pixels_, at the GIF's size.
    void shape(const Frame& frame) {
        if (frames_ == 0) {
            width_ = frame.width;
            height_ = frame.height;
            if (aspect_) {
                // Wider or taller, never smaller: every pixel of the frame stays.
                const int64_t across = int64_t{frame.height} * aspect_->width;
                const int64_t down = int64_t{frame.width} * aspect_->height;
                if (across > down) width_ = int(std::lround(double(across) / aspect_->height));
                if (down > across) height_ = int(std::lround(double(down) / aspect_->width));
            }
        }
        pixels_.resize(size_t(width_) * size_t(height_));
        if (width_ == frame.width && height_ == frame.height) {
            std::copy(frame.pixels.begin(), frame.pixels.end(), pixels_.begin());
            return;
        }
        for (int y = 0; y < height_; ++y) {
            const int sy = int((int64_t{y} * 2 + 1) * frame.height / (int64_t{height_} * 2));
            const uint8_t* row = frame.pixels.data() + size_t(sy) * size_t(frame.width);
            uint8_t* to = pixels_.data() + size_t(y) * size_t(width_);
            for (int x = 0; x < width_; ++x) to[x] = row[(int64_t{x} * 2 + 1) * frame.width / (int64_t{width_} * 2)];
        }
    }

    // A pixel shows something else than it did: another index, or the same one
    // whose colour changed. One that does not keeps its index, so a reader keeps
    // the frame's indices exactly.
    bool changed(size_t i, const std::array<uint8_t, 768>& palette) const {
        const uint8_t now = pixels_[i], then = shown_[i];
        return now != then || !std::equal(&palette[3 * size_t(now)], &palette[3 * size_t(now)] + 3,
                                          &shown_palette_[3 * size_t(then)]);
    }

    // A frame whose LZW data is being made while the next frames are worked out.
    struct OnItsWay {
        std::vector<uint8_t> bytes;  // what goes before its image (the screen, for the first)
        gif::Image image;
        std::vector<uint8_t> rect, cleared;  // the changed rectangle, and with what stays transparent
        uint8_t clear = 0;                   // the transparent index in cleared
        gif::ShortestLzw::Encoding encoding;
    };
    // Frames on their way at most: enough to keep the encoding threads busy while
    // this one works out the next frames.
    static constexpr size_t kOnTheirWay = 3;

    std::string write_oldest() {
        OnItsWay oldest = std::move(on_their_way_.front());
        on_their_way_.pop_front();
        const gif::ShortestLzw::Shortest shortest = oldest.encoding.take();
        if (shortest.which > 0) oldest.image.transparent = oldest.clear;
        oldest.image.data = shortest.data;
        gif::put_image(oldest.bytes, oldest.image);
        return write(oldest.bytes);
    }

    void changed_rectangle(const std::array<uint8_t, 768>& palette, OnItsWay& frame_out) {
        gif::Image& image = frame_out.image;
        std::vector<uint8_t>& rect = frame_out.rect;
        int left = 0, top = 0, right = width_, bottom = height_;
        if (frames_ > 0) {
            left = width_;
            right = 0;
            top = height_;
            bottom = 0;
            for (int y = 0; y < height_; ++y) {
                for (int x = 0; x < width_; ++x) {
                    if (!changed(size_t(y) * size_t(width_) + size_t(x), palette)) continue;
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
            if (right == 0) left = top = 0, right = bottom = 1;  // nothing changed: one pixel, as it was
        }
        image.left = left;
        image.top = top;
        image.width = right - left;
        image.height = bottom - top;
                std::array<bool, 256> used{};
        std::vector<uint8_t> keep;  // 1 where the pixel may be left as it was
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const size_t i = size_t(y) * size_t(width_) + size_t(x);
                const bool same = frames_ > 0 && !changed(i, palette);
                rect.push_back(pixels_[i]);
                keep.push_back(same ? 1 : 0);
                if (!same) used[pixels_[i]] = true;
            }
        }
        std::vector<gif::Indices> candidates = {{rect, {}}};
        const auto unused = std::find(used.begin(), used.end(), false);
        if (frames_ > 0 && unused != used.end()) {
            // The same rectangle with what stays transparent, where that is shorter.
            // Of the pixels that stay, all transparent, or each transparent or its own
            // index as the LZW strings go on best (from either side).
            frame_out.clear = uint8_t(unused - used.begin());
            std::vector<uint8_t>& cleared = frame_out.cleared;
            cleared.assign(rect.size(), 0);
            for (size_t i = 0; i < rect.size(); ++i) cleared[i] = keep[i] ? frame_out.clear : rect[i];
            candidates.push_back({rect, cleared});
            candidates.push_back({cleared, rect});
        }
        frame_out.encoding = lzw_.start(candidates);
    }

    std::string write(const std::vector<uint8_t>& bytes) {
        return host::write_all(file_.fd(), bytes) ? std::string() : std::string(std::strerror(errno));
    }

    std::string output_;
    host::NewFile::Existing existing_;
    std::optional<Aspect> aspect_;
    host::NewFile file_;
    std::string bytes_;
    pc::SampleRate rate_{};
    std::array<uint8_t, 768> global_{};
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_, shown_;
    std::array<uint8_t, 768> shown_palette_{};
    uint64_t frames_ = 0;
    std::deque<OnItsWay> on_their_way_;
    // Last: its threads end, their jobs done, while the frames they read are there.
    gif::ShortestLzw lzw_{gif::ShortestLzw::threads_for_host(), kOnTheirWay + 1};
};

// --- a folder of PNGs, frame-0001.png and on

class PngFolder final : public FrameSink {
public:
    PngFolder(std::string folder, const OutputChoice& choice)
        : folder_(std::move(folder)),
          inputs_(choice.inputs.begin(), choice.inputs.end()),
          replace_(choice.existing == host::NewFile::Existing::replaced) {}
    std::string open() override {
        const host::Error refused = prepare_frame_folder(folder_, inputs_, replace_);
        if (refused.empty()) return {};
        // Said of the folder, or of the frame in it that is concerned.
        return refused.what == folder_ ? refused.reason : refused.text();
    }
    std::string start(const Pace&) override { return {}; }
    bool is_folder() const override { return true; }
    std::string put(const Frame& frame) override {
        ++frames_;
        host::Error failure;
        const fs::path path = frame_file(folder_, frames_);
        if (!host::write_indexed_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, frame.pixels, eight_bit(frame.colours()), &failure))
            return failure.text();
        std::error_code ec;
        bytes_ += fs::file_size(path, ec);
        return {};
    }
    std::string finish() override { return {}; }
    std::string summary() const override { return frames_summary(folder_, frames_, SCREEN_WIDTH, SCREEN_HEIGHT, bytes_); }

private:
    std::string folder_;
    std::vector<fs::path> inputs_;
    bool replace_ = false;
    size_t frames_ = 0;
    uint64_t bytes_ = 0;
};

// --- video, through ffmpeg: each frame at the player's exact rate, drawn at 4:3
// as the recorder draws its video.

// SIGPIPE held back on this thread while it lives: ffmpeg stopping is a failed
// write, not the end of the process.
class NoPipeSignal {
public:
    NoPipeSignal() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~NoPipeSignal() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_{};
};

class VideoOutput final : public FrameSink {
public:
    VideoOutput(std::string output, std::string format, std::vector<std::string> codec,
                host::NewFile::Existing existing)
        : output_(std::move(output)), format_(std::move(format)), codec_(std::move(codec)), existing_(existing) {}

    std::string open() override {
        ffmpeg_ = host::ffmpeg_program().value_or("");
        if (ffmpeg_.empty()) return "writing video needs the ffmpeg program, which is not installed";
        host::Error error;
        return file_.create(output_, host::NewFile::Streams::written, error, existing_) ? std::string() : error.reason;
    }

    std::string start(const Pace& pace) override {
        rate_ = frame_rate(pace.speed);
        std::vector<std::string> args = {"-y", "-loglevel", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                         "-s", fmt::format("{}x{}", host::kVideoWidth, host::kVideoHeight),
                                         "-framerate", fmt::format("{}/{}", rate_.numerator, rate_.denominator),
                                         "-i", "pipe:0"};
        args.insert(args.end(), codec_.begin(), codec_.end());
        // On standard output, which ffmpeg shares, as a stream: an MP4 then holds its
        // index in fragments, as it cannot go back to write it.
        const bool piped = file_.is_standard_output();
        if (piped && format_ == "mp4") {
            for (const char* a : {"-movflags", "frag_keyframe+empty_moov"}) args.push_back(a);
        }
        for (const std::string& a : {std::string("-f"), format_, piped ? std::string("pipe:1") : host::ffmpeg_file(file_.path())})
            args.push_back(a);
        encoder_ = host::Child(ffmpeg_, args, host::Child::Pipe::to_input);
        return encoder_.start_error();
    }

    std::string put(const Frame& frame) override {
        const auto rgb = rgb_.convert(frame.pixels, eight_bit(frame.colours()));
        picture_.width = SCREEN_WIDTH;
        picture_.height = SCREEN_HEIGHT;
        picture_.pixels.assign(rgb.begin(), rgb.end());
        host::picture_to_frame(picture_, yuv_);
        if (!host::write_all(encoder_.pipe(), yuv_)) {
            return std::string("ffmpeg stopped taking the frames: ") + std::strerror(errno);
        }
        ++frames_;
        return {};
    }

    std::string finish() override {
        const std::string ended = encoder_.wait();
        if (!ended.empty()) return "ffmpeg could not make the video (" + ended + ")";
        bytes_ = written_bytes(file_);
        host::Error error;
        return file_.commit(error) ? std::string() : error.reason;
    }

    std::string summary() const override {
        return fmt::format("{}: {} frame{} at {:.4f} frames per second ({}/{}), {:.3f} s{}",
                           shown_name(output_), frames_, frames_ == 1 ? "" : "s",
                           double(rate_.numerator) / rate_.denominator, rate_.numerator, rate_.denominator,
                           double(frames_) * rate_.denominator / rate_.numerator, bytes_);
    }

private:
    std::string output_;
    std::string format_;
    std::vector<std::string> codec_;
    host::NewFile::Existing existing_;
    std::string ffmpeg_;
    host::NewFile file_;
    NoPipeSignal no_pipe_signal_;
    pc::SampleRate rate_{};
    host::Child encoder_;  // after file_: it ends, and stops writing the file, before the file goes
    RgbFrames rgb_;
    host::RgbImage picture_;
    std::vector<uint8_t> yuv_;
    size_t frames_ = 0;
    std::string bytes_;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

std::string shown_name(const std::string& output) { return output == "-" ? "standard output" : output; }

ColourMap Frame::colours() const {
    ColourMap map{};
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(palette[i] >> 2);
    return map;
}

std::string frames_summary(const std::string& folder, uint64_t frames, int width, int height, uint64_t bytes) {
    const std::string range = frames == 0 ? std::string()
                              : frames == 1
                                  ? " (frame-0001.png)"
                                  : fmt::format(" ({} to {})", frame_file("", 1).string(), frame_file("", frames).string());
    return fmt::format("{}: {} frame{} of {}x{} as PNG{}, {} bytes", folder, frames, frames == 1 ? "" : "s", width,
                       height, range, bytes);
}

const std::vector<std::string>& output_kinds() {
    static const std::vector<std::string> kinds = {"fli", "flc", "gif", "mp4", "webm", "mkv", "png"};
    return kinds;
}

std::unique_ptr<FrameSink> fli_output(const std::string& output, const OutputChoice& choice) {
    return std::make_unique<FliOutput>(output, choice.existing);
}

std::unique_ptr<FrameSink> output_for(const std::string& output, const OutputChoice& choice, std::string& error) {
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"};
    std::error_code ec;
    if (output.empty()) {
        error = "no output named";
        return nullptr;
    }
    const bool folder = output.back() == '/' || fs::is_directory(output, ec);
    std::string kind = choice.kind;
    if (kind.empty()) {
        const std::string extension = lower(fs::path(output).extension().string());
        kind = output == "-"                       ? "fli"
               : folder || extension.empty()       ? "png"
               : extension.size() > 1              ? extension.substr(1)
                                                   : extension;
    }
    if (choice.aspect && kind != "gif") {
        error = "--aspect shapes a GIF only (a video is 4:3 already)";
        return nullptr;
    }
    if (kind == "png" && output == "-") {
        error = "a folder of PNGs cannot go to standard output (--raw - gives the frames there as RGB24)";
        return nullptr;
    }
    if (kind == "png") return std::make_unique<PngFolder>(output, choice);
    if (folder) {
        error = fmt::format("it is a folder, and a {} output is a file", kind);
        return nullptr;
    }
    if (kind == "fli") return fli_output(output, choice);
    if (kind == "flc") return flc_output(output, choice);
    if (kind == "gif") return std::make_unique<GifOutput>(output, choice);
    if (kind == "mp4") return std::make_unique<VideoOutput>(output, "mp4", x264, choice.existing);
    if (kind == "mkv") return std::make_unique<VideoOutput>(output, "matroska", x264, choice.existing);
    if (kind == "webm") {
        return std::make_unique<VideoOutput>(
            output, "webm",
            std::vector<std::string>{"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
                                     "-pix_fmt", "yuv420p"},
            choice.existing);
    }
    error = output == "-" || !choice.kind.empty()
                ? fmt::format("--to {} is not a kind of output: give fli, flc, gif, mp4, webm, mkv or png", kind)
                : "the output's kind is not known by its name: give .fli, .flc, .gif, .mp4, .webm, .mkv or a folder "
                  "(or --to KIND)";
    return nullptr;
}

}  // namespace fli
