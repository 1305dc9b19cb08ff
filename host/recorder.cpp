/*
 * Turns a machine's run into files as it goes: each retrace drains the sound card's samples into
 * the WAV and takes a picture of the display, which is kept only when its key differs from the
 * last one. New pictures go through a bounded queue to a second thread that writes the PNGs; the
 * queue and its two flags are shared under jobs_mutex_, and the writer touches nothing else of the
 * recorder. finish comes after the run: it takes what is left, pads the audio, closes the files,
 * joins the writer and only then has ffmpeg build the video.
 */
#include "host/recorder.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "host/window_render.h"
#include "pc/audio_ring.h"
#include "pc/bios.h"
#include "pc/sound_card.h"

extern char** environ;

namespace host {

namespace {

constexpr const char* kTimelineHeader = "time_ms\tmode\tframe\tmusic_status\tvoice_status\n";

// What makes two displayed pictures the same: the mode and everything the picture is
// drawn from, the blink phases of text mode included.
void picture_key(const pc::DisplaySnapshot& s, std::vector<uint8_t>& key) {
    key.clear();
    key.push_back(s.mode);
    if (s.mode == 0x13) {
        key.insert(key.end(), s.graphics.begin(), s.graphics.end());
        key.insert(key.end(), s.dac.begin(), s.dac.end());
        return;
    }
    key.insert(key.end(), s.text.begin(), s.text.end());
    // Text mode's key takes the first 64 DAC entries alone, three bytes each, so a change to a
    // later entry makes no new picture.
    key.insert(key.end(), s.dac.begin(), s.dac.begin() + 64 * 3);
    const bool cursor = s.cursor_visible && cursor_shown(s.time);
    key.push_back(cursor ? 1 : 0);
    // A hidden cursor leaves zeros here, so moving it while it is hidden does not count as a
    // change.
    key.push_back(cursor ? s.cursor_row : 0);
    key.push_back(cursor ? s.cursor_column : 0);
    key.push_back(blinking_shown(s.time) ? 1 : 0);
}

std::optional<std::string> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        // An empty entry in PATH, as between the colons of a::b, means the current directory.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Runs a program with an argument vector (no shell); its exit status, or -1.
int run_program(const std::string& program, const std::vector<std::string>& args) {
    // The pointers lead into program and args, which outlive the call; the list must end with a
    // null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A program ended by a signal has no exit status and gives -1, as a failed start does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string format_ms(pc::Cycles t) {
    // Cycles times a million can pass 64 bits, hence the wider product. The result is rounded
    // down: 1,234,567 microseconds print as 1234.567.
    const auto micro = static_cast<uint64_t>(static_cast<pc::uint128_t>(t) * 1'000'000u / pc::kPitHz);
    return fmt::format("{}.{:03}", micro / 1000, micro % 1000);
}

Recorder::Recorder(RecorderOptions options) : options_(std::move(options)) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(options_.directory / "frames", ec);
    if (ec) {
        throw std::runtime_error(fmt::format("cannot make {}: {}", options_.directory.string(),
                                             ec.message()));
    }
    // A previous recording's pictures would mix with this one's.
    for (const auto& entry : fs::directory_iterator(options_.directory / "frames", ec)) {
        if (entry.path().extension() == ".png" || entry.path().filename() == "list.txt") {
            fs::remove(entry.path(), ec);
        }
    }
    console_.open(options_.directory / "console.txt", std::ios::binary | std::ios::trunc);
    timeline_.open(options_.directory / "timeline.tsv", std::ios::binary | std::ios::trunc);
    wav_ = std::make_unique<WavWriter>(options_.directory / "audio.wav", pc::kOplHz);
    if (!console_ || !timeline_ || !wav_->ok()) {
        throw std::runtime_error(
            fmt::format("cannot write the recording in {}", options_.directory.string()));
    }
    timeline_ << kTimelineHeader;
    // The thread starts last: if the constructor threw with it running, destroying the joinable
    // std::thread would end the process.
    writer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "kb-pictures");
        picture_writer();
    });
}

// Also covers a run that never reached finish: pictures still queued are written before the join
// returns.
Recorder::~Recorder() { stop_picture_writer(); }

void Recorder::picture_writer() {
    for (;;) {
        PictureJob job;
        {
            std::unique_lock lock(jobs_mutex_);
            jobs_changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue here means stopping_ is set; while jobs remain the loop goes on, so
            // stopping loses no picture.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // A place is free now, which queue_picture may be waiting for; both sides wait on this one
        // condition.
        jobs_changed_.notify_all();
        const pc::DisplaySnapshot& snapshot = job.snapshot;
        bool ok = false;
        if (snapshot.mode == 0x13) {
            const auto palette = palette_from_dac(snapshot.dac);
            ok = write_indexed_png(job.path, pc::kGraphicsWidth, pc::kGraphicsHeight,
                                   snapshot.graphics, palette);
        } else {
            RgbImage rgb;
            render_snapshot(snapshot, rgb);
            ok = write_rgb_png(job.path, rgb.width, rgb.height, rgb.pixels);
        }
        if (!ok) {
            // A failure is only remembered and the later pictures are still tried; finish reads
            // the flag once the thread has ended.
            std::lock_guard lock(jobs_mutex_);
            picture_failed_ = true;
        }
    }
}

void Recorder::queue_picture(PictureJob job) {
    std::unique_lock lock(jobs_mutex_);
    // A bounded queue: the machine waits rather than holding every picture.
    constexpr std::size_t kMostQueued = 64;
    jobs_changed_.wait(lock, [this] { return jobs_.size() < kMostQueued; });
    jobs_.push_back(std::move(job));
    lock.unlock();
    jobs_changed_.notify_all();
}

void Recorder::stop_picture_writer() {
    {
        std::lock_guard lock(jobs_mutex_);
        // Set under the lock, so that the writer cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    jobs_changed_.notify_all();
    // After finish has joined the thread, the destructor's call finds nothing to join.
    if (writer_.joinable()) writer_.join();
}

std::function<void(std::string_view)> Recorder::console_sink() {
    // The function holds a pointer to this recorder, so it must not be called after the recorder
    // is gone.
    return [this](std::string_view bytes) { console_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); };
}

void Recorder::note(pc::Machine& machine, const Status& status) {
    // have_last_ makes the first status a line of its own even if it equals the default values.
    if (have_last_ && status == last_) return;
    have_last_ = true;
    last_ = status;
    // Frame numbers count from 1, so 3 means frames_[2]; 0 leaves the column empty.
    const std::string_view frame =
        status.frame == 0 ? std::string_view{} : std::string_view{frames_[status.frame - 1].file};
    timeline_ << format_ms(machine.now()) << '\t' << fmt::format("{:02X}", status.mode) << '\t'
              << frame << '\t' << fmt::format("{:04X}", status.music) << '\t'
              << fmt::format("{:04X}", status.voice) << '\n';
}

void Recorder::drain_audio(pc::Machine& machine) {
    pc::SoundCard* card = machine.sound_card();
    if (card == nullptr) return;
    pc::AudioRing* ring = card->output();
    if (ring == nullptr) return;
    int16_t block[4096];
    for (;;) {
        // Reads until the ring is empty, up to 4,096 samples at a time; the running count tells
        // finish how much silence to add.
        const std::size_t n = ring->read(block);
        if (n == 0) break;
        wav_->write({block, n});
        samples_written_ += n;
    }
}

void Recorder::on_service(pc::Machine& machine) { check_status(machine); }

void Recorder::check_status(pc::Machine& machine) {
    const pc::Memory& memory = machine.memory();
    Status status;
    status.mode = memory.read8(pc::LinearAddress{pc::kBiosDataSegment * 16u + pc::kBdaVideoMode});
    // A status word whose address was not given by follow_status reads as 0.
    status.music = music_status_.is_null() ? 0 : memory.read16(music_status_);
    status.voice = voice_status_.is_null() ? 0 : memory.read16(voice_status_);
    status.frame = frames_.size();
    note(machine, status);
}

void Recorder::on_retrace(pc::Machine& machine) {
    drain_audio(machine);
    capture_picture(machine);
}

void Recorder::capture_picture(pc::Machine& machine) {
    PictureJob job;
    job.snapshot = machine.display_snapshot();
    std::vector<uint8_t> key;
    picture_key(job.snapshot, key);
    // A key has at least its mode byte and shown_key_ starts empty, so the first picture is never
    // taken for a repeat.
    if (key == shown_key_) return;
    shown_key_ = std::move(key);
    const uint64_t ms = static_cast<uint64_t>(static_cast<pc::uint128_t>(job.snapshot.time) * 1000u / pc::kPitHz);
    // Eight digits with leading zeros keep the names in time order when sorted, up to 99,999,999
    // ms.
    std::string name = fmt::format("{:08}.png", ms);
    job.path = options_.directory / "frames" / name;
    frames_.push_back({std::move(name), job.snapshot.time});
    queue_picture(std::move(job));
    // Comes after the frame is in frames_, so that the timeline's line names the new picture.
    check_status(machine);
}

bool Recorder::finish(pc::Machine& machine, std::string* message) {
    machine.flush_devices();
    // What the screen holds at the end (the closing lines) is shown from the next
    // retrace on, after the program has gone: record it as the last picture.
    capture_picture(machine);
    check_status(machine);
    drain_audio(machine);
    // The audio runs as long as the run did, with or without a card.
    const uint64_t run_samples = machine.now() / pc::kCyclesPerOplSample;
    const int16_t silence[1024] = {};
    while (samples_written_ < run_samples) {
        // Silence goes out in blocks of at most 1,024: 1,500 missing samples become 1,024 and then
        // 476.
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(1024, run_samples - samples_written_));
        wav_->write({silence, n});
        samples_written_ += n;
    }
    wav_->close();
    console_.close();
    timeline_.close();
    // The join must come before the flag is read and before ffmpeg opens the PNGs, as pictures may
    // still be queued.
    stop_picture_writer();
    if (picture_failed_) {
        if (message) *message = "some pictures could not be written";
        return false;
    }
    if (!options_.video || frames_.empty()) return true;
    return make_video(message) || message == nullptr;
}

bool Recorder::make_video(std::string* message) {
    const auto ffmpeg = find_program("ffmpeg");
    if (!ffmpeg) return true;  // no ffmpeg, no video: not an error
    const auto list_path = options_.directory / "frames" / "list.txt";
    {
        std::ofstream list(list_path, std::ios::trunc);
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            // The names are relative: the concat demuxer looks for them beside the list, which is
            // why it lies in frames.
            list << "file '" << frames_[i].file << "'\n";
            if (i + 1 < frames_.size()) {
                // A picture lasts until the next one's time; the last has no successor and gets
                // 100 ms below.
                list << "duration " << format_ms(frames_[i + 1].time - frames_[i].time) << "ms\n";
            }
        }
        // The concat demuxer takes the last file's duration from a repeat of it.
        list << "duration 100ms\nfile '" << frames_.back().file << "'\n";
    }
    const std::vector<std::string> args = {
        "-y", "-loglevel", "error", "-nostdin", "-f", "concat", "-safe", "0",
        "-i", list_path.string(), "-i", (options_.directory / "audio.wav").string(),
        "-vf", "scale=640:480:flags=neighbor,format=yuv420p", "-vsync", "vfr",
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-threads", "4",
        "-c:a", "aac", "-b:a", "128k", "-shortest",
        "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
        "-map_metadata", "-1", (options_.directory / "video.mp4").string()};
    // Waits for ffmpeg to end, so the list can be removed whether or not it succeeded.
    const int status = run_program(*ffmpeg, args);
    std::error_code ec;
    std::filesystem::remove(list_path, ec);
    if (status != 0) {
        if (message) *message = fmt::format("ffmpeg could not make the video (status {})", status);
        return false;
    }
    return true;
}

}  // namespace host
