// The recording's video.mp4, made by one ffmpeg process while the run goes on: at a
// fixed rate, each video frame is the picture on screen at the frame's machine time,
// piped as raw frames as the pictures are taken (host/record/video_encoding.h). A frame that repeats the one before
// is not sent (the video's frames have their times), so the encoder works once for
// each change on screen and at most 70 times a second. The audio goes in beside it
// at the end.
// Until then the video is made under names of its own (host/files/new_file.h), so no
// video.mp4 is ever half made.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/files/new_file.h"
#include "host/record/picture_cache.h"
#include "host/record/video_encoding.h"
#include "host/system/child_process.h"
#include "host/system/error.h"
#include "host/system/work_queue.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/rate.h"

namespace host {

// Used by two threads: the caller's (the machine's), which shows pictures and
// finishes or abandons the video, and the worker's (kb-video), which alone writes
// to ffmpeg; failed() may be read from either.
class VideoPipe {
public:
    // Starts ffmpeg (its path) making video (the final name; it works beside it) as
    // encoding says. start_error() says why when it cannot be started.
    VideoPipe(std::string ffmpeg, std::filesystem::path video, const VideoEncoding& encoding);
    // A video not finished is abandoned: ffmpeg stops and its files go.
    ~VideoPipe();
    VideoPipe(const VideoPipe&) = delete;
    VideoPipe& operator=(const VideoPipe&) = delete;

    // Empty when ffmpeg runs; else why it does not.
    const Error& start_error() const { return start_error_; }
    // Whether ffmpeg has stopped taking pictures (it failed).
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

    // The picture on screen from its time on.
    void show(std::shared_ptr<const Picture> picture);
    // The last picture stays up to end; then the audio is put in and the video takes
    // its name. False with the reason (and nothing left behind) when that fails.
    bool finish(pc::Cycles end, const std::filesystem::path& audio, Error* error);
    // Stops ffmpeg and removes what it wrote.
    void abandon();

    // The machine time of video frame n.
    pc::Cycles frame_time(uint64_t n) const { return pc::start_of(n, encoding_.frame_rate); }

private:
    struct Job {
        std::shared_ptr<const Picture> picture;  // null: the end
        pc::Cycles time = 0;
    };
    // On the worker's thread.
    void take(Job& job);
    void write_frames_before(pc::Cycles t);
    void send_frame();
    void send(std::span<const uint8_t> bytes);

    const VideoEncoding& encoding_;
    std::filesystem::path video_;
    NewFile pictures_only_;  // what the pipe's ffmpeg makes
    NewFile muxed_;          // the video with its audio, until it takes its name
    std::string ffmpeg_;
    Error start_error_;
    Child encoder_;  // the pipe's ffmpeg
    std::atomic<bool> failed_{false};
    int write_error_ = 0;  // errno of the failed write; read after the worker ends
    // The worker's own: the picture on screen, the one sent last, the number of the
    // next frame, and the frames made from the last few pictures.
    std::shared_ptr<const Picture> shown_;
    std::shared_ptr<const Picture> sent_;
    bool sent_once_ = false;
    bool header_sent_ = false;
    uint64_t next_frame_ = 0;
    std::vector<uint8_t> black_;
    PictureCache<std::vector<uint8_t>> frames_{8};
    std::unique_ptr<WorkQueue<Job>> worker_;
};

}  // namespace host
