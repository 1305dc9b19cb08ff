// The offline recorder: a front end for a run on virtual time, as fast as the host
// can go. It writes what the run showed and played, so that the same inputs give
// the same files, byte for byte:
//   console.txt    the program's standard output
//   audio.wav      the card's output, 16-bit mono at the OPL2's rate
//   frames/        one PNG for each displayed picture that differs from the one
//                  before, named by its machine time in milliseconds
//   timeline.tsv   a line at every change of video mode, picture or status word
//   video.mp4      from the frames and the audio, when the ffmpeg program is there
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/display.h"
#include "pc/machine.h"

namespace host {

class WavWriter;

struct RecorderOptions {
    std::filesystem::path directory;
    bool video = true;  // video.mp4 when ffmpeg is found
};

class Recorder : public pc::Host {
public:
    // Creates the directory and its files. Throws std::runtime_error when it cannot.
    explicit Recorder(RecorderOptions options);
    ~Recorder() override;

    // Where the machine's standard output goes (MachineConfig::console_out).
    std::function<void(std::string_view)> console_sink();
    // The status words in the program's data that the timeline follows.
    void follow_status(pc::FarPtr music_status, pc::FarPtr voice_status) {
        music_status_ = music_status;
        voice_status_ = voice_status;
    }

    void on_service(pc::Machine& machine) override;
    void on_retrace(pc::Machine& machine) override;

    // After the run: the last audio, padded with silence to the run's length, the
    // files closed, and the video made. Returns false with a message when the video
    // could not be made (the other files are complete).
    bool finish(pc::Machine& machine, std::string* message = nullptr);


private:
    struct Status {
        uint8_t mode = 0xFF;
        uint16_t music = 0;
        uint16_t voice = 0;
        uint64_t frame = 0;  // index into frames_ + 1; 0 before the first picture
        bool operator==(const Status&) const = default;
    };
    struct PictureJob {
        std::filesystem::path path;
        pc::DisplaySnapshot snapshot;
    };
    void check_status(pc::Machine& machine);
    void capture_picture(pc::Machine& machine);
    void note(pc::Machine& machine, const Status& status);
    void drain_audio(pc::Machine& machine);
    bool make_video(std::string* message);
    // Pictures are compressed on a thread of their own while the machine runs on.
    void picture_writer();
    void queue_picture(PictureJob job);
    void stop_picture_writer();

    RecorderOptions options_;
    pc::FarPtr music_status_{};
    pc::FarPtr voice_status_{};
    std::ofstream console_;
    std::ofstream timeline_;
    std::unique_ptr<WavWriter> wav_;
    uint64_t samples_written_ = 0;
    Status last_{};
    bool have_last_ = false;
    // The picture shown last: what decides whether a new frame file is written.
    std::vector<uint8_t> shown_key_;
    struct FrameTime {
        std::string file;
        pc::Cycles time = 0;
    };
    std::vector<FrameTime> frames_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_changed_;
    std::deque<PictureJob> jobs_;
    bool stopping_ = false;
    bool picture_failed_ = false;
    std::thread writer_;
};

// Machine time as milliseconds with three decimals, from integers alone.
std::string format_ms(pc::Cycles t);

}  // namespace host
