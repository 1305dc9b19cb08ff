#include "host/record/recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "host/files/paths.h"
#include "host/files/png_writer.h"
#include "host/files/wav_writer.h"
#include "host/front_end/front_end.h"
#include "host/record/video_pipe.h"
#include "host/screen/window_render.h"
#include "host/system/ffmpeg.h"
#include "pc/bios/bios.h"
#include "pc/card/sound_card.h"
#include "pc/core/audio_ring.h"
#include "pc/core/host.h"
#include "pc/core/rate.h"

namespace host {

namespace {

constexpr const char* kTimelineHeader = "time_ms\tmode\tframe\tmusic_status\tvoice_status\n";

// Often enough that a killed run leaves its files up to the last second or so.
constexpr auto kFlushInterval = std::chrono::milliseconds(500);

constexpr const char* kFixedNames[] = {"console.txt", "timeline.tsv", "audio.wav", "video.mp4"};

// A picture's file as the recorder names it: its machine time in milliseconds.
bool picture_name(const std::string& name) {
    return name.size() == 12 && name.ends_with(".png") &&
           std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// The pictures of a recording in frames/: the files (or links) named as the
// recorder names them. Any other file there is not ours.
std::vector<std::filesystem::path> earlier_pictures(const std::filesystem::path& frames) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(frames, ec)) {
        struct stat st {};
        if (picture_name(entry.path().filename().string()) && ::lstat(entry.path().c_str(), &st) == 0 &&
            !S_ISDIR(st.st_mode)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

}  // namespace

std::string format_ms(pc::Cycles t) {
    const uint64_t micro = pc::sample_at(t, pc::SampleRate{1'000'000, 1});
    return fmt::format("{}.{:03}", micro / 1000, micro % 1000);
}

Recorder::Recorder(RecorderOptions options) : options_(std::move(options)) {}

std::unique_ptr<Recorder> Recorder::open(RecorderOptions options, Error& error) {
    std::unique_ptr<Recorder> recorder(new Recorder(std::move(options)));
    if (std::optional<Error> failed = recorder->start()) {
        error = std::move(*failed);
        return nullptr;
    }
    return recorder;
}

std::optional<Error> Recorder::start() {
    namespace fs = std::filesystem;
    const fs::path& folder = options_.directory;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{"cannot make " + folder.string(), ec.message()};
    lock_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0) return Error{"cannot open " + folder.string(), std::strerror(errno)};
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Error{folder.string() + ": another recording is being made there", {}}
                                    : Error{"cannot lock " + folder.string(), std::strerror(errno)};
    }
    // The run reads its inputs while these are written: none may be one of them.
    for (const fs::path& input : options_.inputs) {
        bool among = lies_in(input, folder / "frames");
        for (const char* name : kFixedNames) among = among || same_file(input, folder / name);
        if (among) return Error{input.string() + ": an input of the run is among the recording's files in " + folder.string(), {}};
    }
    // A recording made there before would mix with this one: it is refused, or when
    // asked its files and its pictures go (not any other file).
    const std::vector<fs::path> pictures = earlier_pictures(folder / "frames");
    bool earlier = !pictures.empty();
    for (const char* name : kFixedNames) {
        struct stat st {};
        // A folder by that name is no file of a recording (and none can be made there).
        earlier = earlier || (::lstat((folder / name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
    }
    if (earlier && !options_.replace) {
        return Error{folder.string() + ": a recording is there already (-y replaces it)", {}};
    }
    fs::create_directories(folder / "frames", ec);
    if (ec) return Error{"cannot make " + (folder / "frames").string(), ec.message()};
    for (const fs::path& picture : pictures) ::unlink(picture.c_str());
    struct stat video {};
    const fs::path video_file = folder / "video.mp4";
    if (::lstat(video_file.c_str(), &video) == 0 && !S_ISDIR(video.st_mode)) ::unlink(video_file.c_str());
    // Named at once, so that a run that is killed leaves them as far as they went;
    // fresh, so that a link planted in the folder is replaced, never written through.
    constexpr auto kInPlace = OutputFile::Naming::at_once;
    constexpr auto kFresh = NewFile::Streams::replaced;
    console_.open(folder / "console.txt", kInPlace, kFresh);
    timeline_.open(folder / "timeline.tsv", kInPlace, kFresh);
    wav_ = std::make_unique<WavWriter>(folder / "audio.wav", pc::kOplHz, kInPlace, kFresh);
    for (const Error* error : {&console_.error(), &timeline_.error(), &wav_->error()}) {
        if (!error->empty()) return Error{"cannot write " + error->what, error->reason};
    }
    timeline_.write(kTimelineHeader);
    if (options_.video) {
        if (const auto ffmpeg = ffmpeg_program()) {
            video_ = std::make_unique<VideoPipe>(*ffmpeg, video_file, video_encoding(options_.scaler));
            if (!video_->start_error().empty()) fail(video_->start_error());
        } else {
            without_ffmpeg_ = true;  // no ffmpeg, no video: not an error
        }
    }
    last_flush_ = std::chrono::steady_clock::now();
    picture_writer_ = std::make_unique<WorkQueue<PictureJob>>(
        "kb-pictures", 64, [this](PictureJob& job) { write_picture(job); });
    return std::nullopt;
}

Recorder::~Recorder() {
    picture_writer_.reset();
    video_.reset();
    if (lock_ >= 0) ::close(lock_);
}

void Recorder::fail(Error what) {
    std::lock_guard lock(failures_mutex_);
    failures_.push_back(std::move(what));
    failed_.store(true);
}

void Recorder::write_picture(PictureJob& job) {
    if (failed_.load()) return;  // the run is ending: no more pictures
    Error error;
    const std::vector<uint8_t>* png = pngs_.find(job.picture->key);
    if (png == nullptr) {
        const pc::DisplaySnapshot& snapshot = job.picture->snapshot;
        std::vector<uint8_t> bytes;
        if (snapshot.mode == 0x13) {
            const auto palette = palette_from_dac(snapshot.dac);
            bytes = encode_indexed_png(pc::kGraphicsWidth, pc::kGraphicsHeight, snapshot.graphics,
                                       palette, &error);
        } else {
            RgbImage rgb;
            render_snapshot(snapshot, rgb);
            bytes = encode_rgb_png(rgb.width, rgb.height, rgb.pixels, &error);
        }
        if (bytes.empty()) {
            fail({"cannot make " + job.path.string(), error.reason});
            return;
        }
        png = &pngs_.put(job.picture->key, std::move(bytes));
    }
    if (!write_png(job.path, *png, &error)) fail({"cannot write " + error.what, error.reason});
}

std::function<void(std::string_view)> Recorder::console_sink() {
    return [this](std::string_view bytes) { console_.write(bytes); };
}

void Recorder::note(pc::Machine& machine, const Status& status) {
    if (have_last_ && status == last_) return;
    have_last_ = true;
    last_ = status;
    // One write a line, so that the file only ever holds whole lines.
    timeline_.write(fmt::format("{}\t{:02X}\t{}\t{:04X}\t{:04X}\n", format_ms(machine.now()),
                                status.mode, status.frame == 0 ? "" : last_picture_,
                                status.music, status.voice));
}

void Recorder::drain_audio(pc::Machine& machine) {
    pc::SoundCard* card = machine.sound_card();
    if (card == nullptr) return;
    samples_written_ += card->take_output([this](std::span<const int16_t> block) { wav_->write(block); });
}

bool Recorder::files_ok() const {
    return console_.ok() && timeline_.ok() && wav_->ok() && !failed_.load(std::memory_order_relaxed) &&
           (!video_ || !video_->failed());
}

void Recorder::flush_files() {
    console_.flush();
    timeline_.flush();
    wav_->flush();
    last_flush_ = std::chrono::steady_clock::now();
}

void Recorder::on_service(pc::Machine& machine) {
    check_status(machine);
    if (finishing_) return;
    // Each reason ends the run once: finish() then runs the machine's last services.
    if (!interrupted_ && InterruptWatch::interrupted()) {
        interrupted_ = true;
        throw pc::PowerOff();
    }
    if (!time_limit_ && time_limit_at_ && machine.now() >= *time_limit_at_) {
        time_limit_ = true;
        throw pc::PowerOff();
    }
    if (!files_ok()) {
        finishing_ = true;
        throw pc::PowerOff();
    }
    if (std::chrono::steady_clock::now() - last_flush_ >= kFlushInterval) flush_files();
}

void Recorder::check_status(pc::Machine& machine) {
    const pc::Memory& memory = machine.memory();
    Status status;
    status.mode = memory.read8(pc::LinearAddress{pc::kBiosDataSegment * 16u + pc::kBdaVideoMode});
    status.music = music_status_.is_null() ? 0 : memory.read16(music_status_);
    status.voice = voice_status_.is_null() ? 0 : memory.read16(voice_status_);
    status.frame = pictures_;
    note(machine, status);
}

void Recorder::on_retrace(pc::Machine& machine) {
    drain_audio(machine);
    capture_picture(machine);
}

void Recorder::capture_picture(pc::Machine& machine) {
    auto picture = std::make_shared<Picture>();
    picture->snapshot = machine.display_snapshot();
    picture_key(picture->snapshot, picture->key);
    if (picture->key == shown_key_) return;
    shown_key_ = picture->key;
    const uint64_t ms = pc::sample_at(picture->snapshot.time, pc::SampleRate{1000, 1});
    last_picture_ = fmt::format("{:08}.png", ms);
    ++pictures_;
    std::shared_ptr<const Picture> taken = std::move(picture);
    if (video_) video_->show(taken);
    picture_writer_->push({options_.directory / "frames" / last_picture_, std::move(taken)});
    check_status(machine);
}

RecordingEnd Recorder::finish(pc::Machine& machine) {
    finishing_ = true;
    machine.flush_devices();
    // What the screen holds at the end (the closing lines) is shown from the next
    // retrace on, after the program has gone: record it as the last picture.
    capture_picture(machine);
    check_status(machine);
    drain_audio(machine);
    // The audio runs as long as the run did, with or without a card.
    const uint64_t run_samples = machine.now() / pc::kCyclesPerOplSample;
    const int16_t silence[1024] = {};
    while (samples_written_ < run_samples && wav_->ok()) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(1024, run_samples - samples_written_));
        wav_->write({silence, n});
        samples_written_ += n;
    }
    RecordingEnd end;
    end.length = machine.now();
    end.interrupted = interrupted_;
    end.time_limit = time_limit_;
    end.without_ffmpeg = without_ffmpeg_;
    end.pictures = pictures_;
    wav_->close();
    console_.close();
    timeline_.close();
    picture_writer_->close();
    for (const Error* error : {&console_.error(), &timeline_.error(), &wav_->error()}) {
        if (!error->empty()) fail({"cannot write " + error->what, error->reason});
    }
    if (video_) {
        Error error;
        // A recording that is not whole gets no video; ffmpeg's own failure is told
        // by what finish says of it.
        if (failed_.load() && !video_->failed()) {
            video_->abandon();
        } else if (!video_->finish(machine.now(), options_.directory / "audio.wav", &error)) {
            fail(error);
        }
        video_.reset();
    }
    std::lock_guard lock(failures_mutex_);
    end.failures = failures_;
    return end;
}

}  // namespace host
