#include "host/record/recorder.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/front_end/front_end.h"
#include "host/files/png_writer.h"
#include "host/record/video_pipe.h"
#include "host/files/wav_writer.h"
#include "host/screen/window_render.h"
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
    std::error_code ec;
    fs::create_directories(options_.directory / "frames", ec);
    if (ec) return Error{"cannot make " + options_.directory.string(), ec.message()};
    // A previous recording's pictures and video would mix with this one's.
    for (const auto& entry : fs::directory_iterator(options_.directory / "frames", ec)) {
        if (entry.path().extension() == ".png" || entry.path().filename() == "list.txt") {
            fs::remove(entry.path(), ec);
        }
    }
    fs::remove(options_.directory / "video.mp4", ec);
    console_.open(options_.directory / "console.txt");
    timeline_.open(options_.directory / "timeline.tsv");
    wav_ = std::make_unique<WavWriter>(options_.directory / "audio.wav", pc::kOplHz);
    for (const Error* error : {&console_.error(), &timeline_.error(), &wav_->error()}) {
        if (!error->empty()) return Error{"cannot write " + error->what, error->reason};
    }
    timeline_.write(kTimelineHeader);
    if (options_.video) {
        if (const auto ffmpeg = find_program("ffmpeg")) {  // no ffmpeg, no video: not an error
            video_ = std::make_unique<VideoPipe>(*ffmpeg, options_.directory / "video.mp4");
            if (!video_->start_error().empty()) fail(video_->start_error());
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
