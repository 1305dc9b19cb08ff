// The offline recorder: a front end for a run on virtual time, as fast as the host
// can go. It writes what the run showed and played, so that the same inputs give
// the same files, byte for byte:
//   console.txt    the program's standard output
//   audio.wav      the card's output, 16-bit mono at the OPL2's rate
//   frames/        one PNG for each displayed picture that differs from the one
//                  before, named by its machine time in milliseconds
//   timeline.tsv   a line at every change of video mode, picture or status word
//   video.mp4      from the pictures and the audio, when the ffmpeg program is there
// The files are written as the run goes (at least once a second of host time, in
// whole lines, the WAV header counting what is there), so a process that is killed
// leaves them as far as that. The run ends early when the user interrupts it, at a
// limit of machine time, or when a file cannot be written: the hooks then throw
// pc::PowerOff, and finish() completes every file that was started.
// The folder is the recording's while it runs (a second one into it is refused),
// its files are made fresh (a link planted in it is replaced, never followed), an
// input among its outputs is refused, and a recording there before is refused or,
// when asked, replaced (its files and its pictures go); nothing else in it is
// touched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/system/error.h"
#include "host/files/output_file.h"
#include "host/record/picture_cache.h"
#include "host/screen/picture_scale.h"
#include "host/system/work_queue.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace host {

class VideoPipe;
class WavWriter;

struct RecorderOptions {
    std::filesystem::path directory;
    bool video = true;  // video.mp4 when ffmpeg is found
    std::vector<std::filesystem::path> inputs;  // the files the run reads
    Scaler scaler = Scaler::sharp;  // how the video is made (host/record/video_encoding.h)
    bool replace = false;  // a recording there already is replaced (-y), not refused
};

// How a recording ended, from finish().
struct RecordingEnd {
    pc::Cycles length = 0;     // the machine time recorded
    bool interrupted = false;  // Ctrl-C, SIGTERM or SIGHUP (InterruptWatch)
    bool time_limit = false;   // the run reached stop_at's time
    bool without_ffmpeg = false;  // a video was asked for, but ffmpeg is not installed
    uint64_t pictures = 0;        // the files in frames/
    // What could not be written, each with the host's reason; the recording is not
    // whole when there is any.
    std::vector<Error> failures;
};

class Recorder : public pc::Host {
public:
    // Creates the directory and its files; null, with what failed in error, when it
    // cannot (or when an input is among them, or another recording is being made
    // there).
    static std::unique_ptr<Recorder> open(RecorderOptions options, Error& error);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Where the machine's standard output goes (MachineConfig::console_out).
    std::function<void(std::string_view)> console_sink();
    // The status words in the program's data that the timeline follows.
    void follow_status(pc::FarPtr music_status, pc::FarPtr voice_status) {
        music_status_ = music_status;
        voice_status_ = voice_status;
    }

    // The run stops once machine time reaches limit.
    void stop_at(pc::Cycles limit) { time_limit_at_ = limit; }

    void on_service(pc::Machine& machine) override;
    void on_retrace(pc::Machine& machine) override;

    // After the run, whether it ended or was stopped (pc::PowerOff): the last audio,
    // padded with silence to the run's length, the files closed, and the video made.
    RecordingEnd finish(pc::Machine& machine);

private:
    struct Status {
        uint8_t mode = 0xFF;
        uint16_t music = 0;
        uint16_t voice = 0;
        uint64_t frame = 0;  // the number of pictures so far
        bool operator==(const Status&) const = default;
    };
    struct PictureJob {
        std::filesystem::path path;
        std::shared_ptr<const Picture> picture;
    };
    explicit Recorder(RecorderOptions options);
    std::optional<Error> start();
    void check_status(pc::Machine& machine);
    void capture_picture(pc::Machine& machine);
    void note(pc::Machine& machine, const Status& status);
    void drain_audio(pc::Machine& machine);
    void write_picture(PictureJob& job);  // on the picture thread
    void fail(Error what);                // from any thread
    bool files_ok() const;
    void flush_files();

    RecorderOptions options_;
    int lock_ = -1;  // the folder, held with flock while the recording is made
    pc::FarPtr music_status_{};
    pc::FarPtr voice_status_{};
    OutputFile console_;
    OutputFile timeline_;
    std::unique_ptr<WavWriter> wav_;
    uint64_t samples_written_ = 0;
    Status last_{};
    bool have_last_ = false;
    // The picture shown last: what decides whether a new frame file is written.
    std::vector<uint8_t> shown_key_;
    uint64_t pictures_ = 0;
    std::string last_picture_;  // its file's name
    std::chrono::steady_clock::time_point last_flush_{};
    std::optional<pc::Cycles> time_limit_at_;
    bool interrupted_ = false;
    bool time_limit_ = false;
    bool finishing_ = false;
    bool without_ffmpeg_ = false;

    std::mutex failures_mutex_;
    std::vector<Error> failures_;
    std::atomic<bool> failed_{false};

    std::unique_ptr<VideoPipe> video_;
    PictureCache<std::vector<uint8_t>> pngs_{8};  // the picture thread's
    // Pictures are compressed on a thread of their own while the machine runs on.
    // Last, so that it stops before anything it uses goes.
    std::unique_ptr<WorkQueue<PictureJob>> picture_writer_;
};

// Machine time as milliseconds with three decimals, from integers alone.
std::string format_ms(pc::Cycles t);

}  // namespace host
