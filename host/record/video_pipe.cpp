#include "host/record/video_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "host/system/child_process.h"
#include "host/screen/window_render.h"

namespace host {

namespace {

// Bitexact flags, so that one ffmpeg build makes the same file from the same run.
const std::vector<std::string> kExact = {"-fflags", "+bitexact", "-flags:v", "+bitexact",
                                         "-flags:a", "+bitexact", "-map_metadata", "-1"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A Matroska stream of raw frames, the simplest carrier of a time for each frame on
// a pipe: ffmpeg reads it as it comes, and only pictures that change are sent.
void put_id(std::vector<uint8_t>& out, uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
    }
}
void put_size(std::vector<uint8_t>& out, uint64_t size) {  // as an 8-byte number
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
}
void put_element(std::vector<uint8_t>& out, uint32_t id, std::span<const uint8_t> data) {
    put_id(out, id);
    put_size(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
}
void put_uint(std::vector<uint8_t>& out, uint32_t id, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    put_element(out, id, bytes);
}
void put_text(std::vector<uint8_t>& out, uint32_t id, std::string_view text) {
    put_element(out, id, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::vector<uint8_t> stream_header() {
    std::vector<uint8_t> ebml, out, info, video, track, tracks;
    put_uint(ebml, 0x4286, 1);         // EBMLVersion
    put_uint(ebml, 0x42F7, 1);         // EBMLReadVersion
    put_uint(ebml, 0x42F2, 4);         // EBMLMaxIDLength
    put_uint(ebml, 0x42F3, 8);         // EBMLMaxSizeLength
    put_text(ebml, 0x4282, "matroska");  // DocType
    put_uint(ebml, 0x4287, 4);         // DocTypeVersion
    put_uint(ebml, 0x4285, 2);         // DocTypeReadVersion
    put_element(out, 0x1A45DFA3, ebml);
    put_id(out, 0x18538067);  // Segment, of a size not known yet
    out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    put_uint(info, 0x2AD7B1, 1'000'000);  // TimestampScale: milliseconds
    put_element(out, 0x1549A966, info);
    put_uint(video, 0xB0, VideoPipe::kWidth);   // PixelWidth
    put_uint(video, 0xBA, VideoPipe::kHeight);  // PixelHeight
    put_text(video, 0x2EB524, "I420");          // ColourSpace: planar 4:2:0
    put_uint(track, 0xD7, 1);                   // TrackNumber
    put_uint(track, 0x73C5, 1);                 // TrackUID
    put_uint(track, 0x83, 1);                   // TrackType: video
    put_text(track, 0x86, "V_UNCOMPRESSED");    // CodecID
    put_element(track, 0xE0, video);
    put_element(tracks, 0xAE, track);
    put_element(out, 0x1654AE6B, tracks);
    return out;
}

// A cluster of one frame at ms: all but the frame's bytes, which follow.
std::vector<uint8_t> frame_header(uint64_t ms, std::size_t frame_bytes) {
    std::vector<uint8_t> timestamp;
    put_uint(timestamp, 0xE7, ms);
    std::vector<uint8_t> out;
    const std::size_t block = 4 + frame_bytes;  // track 1, relative time 0, a key frame
    put_id(out, 0x1F43B675);  // Cluster
    put_size(out, timestamp.size() + 1 + 8 + block);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    put_id(out, 0xA3);  // SimpleBlock
    put_size(out, block);
    out.insert(out.end(), {0x81, 0x00, 0x00, 0x80});
    return out;
}

}  // namespace

void picture_to_frame(const RgbImage& picture, std::vector<uint8_t>& frame) {
    constexpr int w = VideoPipe::kWidth;
    constexpr int h = VideoPipe::kHeight;
    frame.resize(VideoPipe::kFrameBytes);
    uint8_t* luma = frame.data();
    uint8_t* cb = luma + w * h;
    uint8_t* cr = cb + (w / 2) * (h / 2);
    for (int y = 0; y < h; y += 2) {
        const int sy[2] = {y * picture.height / h, (y + 1) * picture.height / h};
        for (int x = 0; x < w; x += 2) {
            const int sx[2] = {x * picture.width / w, (x + 1) * picture.width / w};
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = picture.at(sx[dx], sy[dy]);
                    luma[(y + dy) * w + x + dx] =
                        static_cast<uint8_t>(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            // The four pixels' mean colour, with the rounding of a division by 4.
            r = (r + 2) / 4;
            g = (g + 2) / 4;
            b = (b + 2) / 4;
            const int at = (y / 2) * (w / 2) + x / 2;
            cb[at] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            cr[at] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

std::optional<std::string> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

VideoPipe::VideoPipe(std::string ffmpeg, std::filesystem::path video)
    : video_(std::move(video)), ffmpeg_(std::move(ffmpeg)) {
    pictures_only_ = video_;
    pictures_only_ += ".pictures.part";
    muxed_ = video_;
    muxed_ += ".part";
    remove_files();
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        start_error_ = {"cannot make a pipe to ffmpeg", std::strerror(errno)};
        return;
    }
    // A pipe that holds a few frames: at the usual 64 KiB, ffmpeg takes each frame in
    // a dozen pieces and spends longer on that than on encoding (best effort).
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const std::vector<std::string> args = with(
        {"-y", "-loglevel", "error", "-nostdin",
         "-f", "matroska", "-i", "pipe:0",
         "-vsync", "vfr", "-r", std::to_string(kFramesPerSecond), "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
         "-threads", "4"},
        with(kExact, {"-f", "mp4", pictures_only_.string()}));
    pid_ = spawn(ffmpeg_, args, fds[0]);
    const int spawn_error = errno;
    ::close(fds[0]);
    if (pid_ < 0) {
        ::close(fds[1]);
        start_error_ = {"cannot start " + ffmpeg_, std::strerror(spawn_error)};
        return;
    }
    pipe_ = fds[1];
    // Black before the first picture.
    const RgbImage black{kWidth, kHeight, std::vector<uint8_t>(std::size_t(kWidth) * kHeight * 3, 0)};
    picture_to_frame(black, black_);
    worker_ = std::make_unique<WorkQueue<Job>>("kb-video", 16, [this](Job& job) { take(job); });
    worker_->push(Job{});  // the stream's header first
}

VideoPipe::~VideoPipe() { abandon(); }

void VideoPipe::show(std::shared_ptr<const Picture> picture) {
    if (!worker_) return;
    const pc::Cycles time = picture->snapshot.time;
    worker_->push(Job{std::move(picture), time});
}

void VideoPipe::send(std::span<const uint8_t> bytes) {
    while (!bytes.empty() && !failed()) {
        const ssize_t n = ::write(pipe_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            write_error_ = n < 0 ? errno : EIO;
            failed_.store(true);
            return;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void VideoPipe::send_frame() {
    const std::vector<uint8_t>* yuv = &black_;
    if (shown_) {
        yuv = frames_.find(shown_->key);
        if (yuv == nullptr) {
            RgbImage rgb;
            render_snapshot(shown_->snapshot, rgb);
            std::vector<uint8_t> made;
            picture_to_frame(rgb, made);
            yuv = &frames_.put(shown_->key, std::move(made));
        }
    }
    // Milliseconds, which the encoder's 1/70 s puts back on the frame exactly.
    send(frame_header((next_frame_ * 1000 + kFramesPerSecond / 2) / kFramesPerSecond, yuv->size()));
    send(*yuv);
    sent_ = shown_;
    sent_once_ = true;
}

void VideoPipe::write_frames_before(pc::Cycles t) {
    for (; frame_time(next_frame_) < t; ++next_frame_) {
        const bool same = sent_once_ && (sent_ == shown_ || (sent_ && shown_ && sent_->key == shown_->key));
        if (!same) send_frame();
    }
}

void VideoPipe::take(Job& job) {
    if (failed()) return;  // ffmpeg has gone: nothing more to make
    if (!header_sent_) {
        header_sent_ = true;
        send(stream_header());
        return;
    }
    write_frames_before(job.time);
    if (job.picture) {
        shown_ = std::move(job.picture);
        return;
    }
    // The end: a last frame, so that the last picture stays up to the end.
    send_frame();
    ++next_frame_;
}

bool VideoPipe::finish(pc::Cycles end, const std::filesystem::path& audio, Error* error) {
    if (!start_error_.empty()) {
        if (error) *error = start_error_;
        return false;
    }
    if (!worker_) {
        if (error) *error = {"the video was abandoned", {}};
        return false;
    }
    worker_->push(Job{nullptr, end});
    worker_->close();
    worker_.reset();
    ::close(pipe_);
    pipe_ = -1;
    const std::string pictures_end = wait_for(pid_);
    pid_ = -1;
    Error why;
    if (!pictures_end.empty()) {
        why = {fmt::format("ffmpeg could not make the video ({})", pictures_end), {}};
    } else if (failed()) {
        why = {"ffmpeg stopped taking the pictures", std::strerror(write_error_)};
    } else {
        const std::vector<std::string> args = with(
            {"-y", "-loglevel", "error", "-nostdin", "-i", pictures_only_.string(),
             "-i", audio.string(), "-map", "0:v", "-map", "1:a",
             "-c:v", "copy", "-c:a", "aac", "-b:a", "128k"},
            with(kExact, {"-f", "mp4", muxed_.string()}));
        const pid_t mux = spawn(ffmpeg_, args, -1);
        const std::string mux_end =
            mux < 0 ? std::string("cannot start it: ") + std::strerror(errno) : wait_for(mux);
        std::error_code ec;
        if (!mux_end.empty()) {
            why = {fmt::format("ffmpeg could not put the audio into the video ({})", mux_end), {}};
        } else if (std::filesystem::rename(muxed_, video_, ec); ec) {
            why = {"cannot name the video " + video_.string(), ec.message()};
        }
    }
    remove_files();
    if (why.empty()) return true;
    if (error) *error = why;
    return false;
}

void VideoPipe::abandon() {
    // Without its reader, the worker's writes fail at once and it ends.
    if (pid_ > 0) kill(pid_, SIGKILL);
    worker_.reset();
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (pid_ > 0) wait_for(pid_);
    pid_ = -1;
    remove_files();
}

void VideoPipe::remove_files() {
    std::error_code ec;
    std::filesystem::remove(pictures_only_, ec);
    std::filesystem::remove(muxed_, ec);
}

}  // namespace host
