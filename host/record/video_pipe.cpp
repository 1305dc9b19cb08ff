#include "host/record/video_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "host/files/write_all.h"
#include "host/record/matroska.h"
#include "host/screen/window_render.h"
#include "host/system/ffmpeg.h"

namespace host {

namespace {

// Bitexact flags, so that one ffmpeg build makes the same file from the same run.
const std::vector<std::string> kExact = {"-fflags", "+bitexact", "-flags:v", "+bitexact",
                                         "-flags:a", "+bitexact", "-map_metadata", "-1"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

VideoPipe::VideoPipe(std::string ffmpeg, std::filesystem::path video, const VideoEncoding& encoding)
    : encoding_(encoding), video_(std::move(video)), ffmpeg_(std::move(ffmpeg)) {
    if (!muxed_.create(video_, NewFile::Streams::replaced, start_error_) ||
        !pictures_only_.create_scratch(video_, start_error_)) {
        start_error_.what = "cannot make " + start_error_.what;
        return;
    }
    const std::vector<std::string> args =
        with(with({"-y", "-loglevel", "error", "-nostdin", "-f", "matroska", "-i", "pipe:0"}, encoding_.encoder),
             with(kExact, {"-f", "mp4", ffmpeg_file(pictures_only_.path())}));
    encoder_ = Child(ffmpeg_, args, Child::Pipe::to_input);
    if (!encoder_.started()) {
        start_error_ = {encoder_.start_error(), {}};
        return;
    }
    // A pipe that holds a few frames: at the usual 64 KiB, ffmpeg takes each frame in
    // a dozen pieces and spends longer on that than on encoding (best effort).
    fcntl(encoder_.pipe(), F_SETPIPE_SZ, 1 << 20);
    // Black before the first picture.
    const RgbImage black{encoding_.width, encoding_.height,
                         std::vector<uint8_t>(std::size_t(encoding_.width) * std::size_t(encoding_.height) * 3, 0)};
    encoding_.frame(black, black_);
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
    if (failed() || write_all(encoder_.pipe(), bytes)) return;
    write_error_ = errno;
    failed_.store(true);
}

void VideoPipe::send_frame() {
    const std::vector<uint8_t>* frame = &black_;
    if (shown_) {
        frame = frames_.find(shown_->key);
        if (frame == nullptr) {
            RgbImage rgb;
            render_snapshot(shown_->snapshot, rgb);
            std::vector<uint8_t> made;
            encoding_.frame(rgb, made);
            frame = &frames_.put(shown_->key, std::move(made));
        }
    }
    // Milliseconds, to the nearest, which the encoder's rate puts back on the frame
    // exactly (they are less than half a frame out).
    const pc::SampleRate rate = encoding_.frame_rate;
    const auto ms = static_cast<uint64_t>((pc::uint128_t{next_frame_} * 1000 * rate.denominator + rate.numerator / 2) /
                                          rate.numerator);
    send(matroska_frame_header(ms, frame->size()));
    send(*frame);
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
        send(matroska_stream_header(encoding_.width, encoding_.height, encoding_.raw_format));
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
    const std::string pictures_end = encoder_.wait();
    Error why;
    if (!pictures_end.empty()) {
        why = {fmt::format("ffmpeg could not make the video ({})", pictures_end), {}};
    } else if (failed()) {
        why = {"ffmpeg stopped taking the pictures", std::strerror(write_error_)};
    } else {
        const std::vector<std::string> args = with(
            {"-y", "-loglevel", "error", "-nostdin", "-i", ffmpeg_file(pictures_only_.path()),
             "-i", ffmpeg_file(audio), "-map", "0:v", "-map", "1:a",
             "-c:v", "copy"},
            with(encoding_.muxer, with(kExact, {"-f", "mp4", ffmpeg_file(muxed_.path())})));
        Child mux(ffmpeg_, args);
        const std::string mux_end = mux.started() ? mux.wait() : mux.start_error();
        if (!mux_end.empty()) {
            why = {fmt::format("ffmpeg could not put the audio into the video ({})", mux_end), {}};
        } else if (!muxed_.commit(why)) {
            why.what = "cannot name the video " + why.what;
        }
    }
    pictures_only_.discard();
    muxed_.discard();
    if (why.empty()) return true;
    if (error) *error = why;
    return false;
}

void VideoPipe::abandon() {
    // Without its reader, the worker's writes fail at once and it ends.
    encoder_.kill();
    worker_.reset();
    encoder_.stop();
    pictures_only_.discard();
    muxed_.discard();
}

}  // namespace host
