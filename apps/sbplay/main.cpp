// sbplay: plays a CMF music file or a VOC voice file on the virtual Sound Blaster,
// through the card's own drivers, or a VGM file's YM3812 writes on its OPL2, to the
// audio device in real time, or to a WAV file on virtual time as fast as the host
// can.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "apps/cli_card.h"
#include "apps/cli_outputs.h"
#include "apps/cli_seconds.h"
#include "apps/cli_status.h"
#include "apps/help/help_formatter.h"
#include "apps/kolbrand_version.h"
#include "apps/sbplay/describe.h"
#include "apps/sbplay/player.h"
#include "apps/sbplay/sound_picture.h"
#include "host/system/progress_line.h"
#include "host/files/input_file.h"
#include "host/files/output_file.h"
#include "host/files/new_file.h"
#include "host/files/paths.h"
#include "host/files/png_writer.h"
#include "host/files/vgm_writer.h"
#include "host/files/wav_writer.h"
#include "host/files/write_all.h"
#include "host/front_end/session.h"
#include "pc/card/sound_blaster.h"
#include "pc/core/machine.h"
#include "sound/sound.h"

namespace {

std::string clock_text(pc::Cycles t) {
    const uint64_t ms = pc::sample_at(t, pc::SampleRate{1000, 1});
    return fmt::format("{}:{:02}.{:03}", ms / 60'000, ms / 1000 % 60, ms % 1000);
}

// Why an output's name does not say the kind that option writes (extension, as
// ".wav"): a file's name must end in it, whatever its case; standard output ("-"), a
// device and a FIFO are taken as they are. Empty when it does.
std::string kind_problem(const std::string& name, const std::string& option, const std::string& extension) {
    if (name == "-") return {};
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return {};
    std::string ending = std::filesystem::path(name).extension().string();
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ending == extension) return {};
    return fmt::format("{} writes {} files only: give a name that ends in {} (or - for standard output)", option,
                       extension.substr(1), extension);
}

// The card's output on its way to the WAV file: the samples [first, last) of it go
// there. The latest are held back, because the end is known only when the player
// sees it, a poll after the card has rendered on past it; and so is everything
// until the piece is accepted and starts. The file is made before any of that, and
// takes its name only once it is whole (a refused piece leaves none). All on the
// machine's thread: take() is handed what the card has finished each time the
// player polls.
struct WavOutput {
    static constexpr std::size_t kHoldBack = 8192;  // samples: 165 ms, many polls
    // Often enough that a process killed outright leaves a header that counts its
    // samples up to the last second or so, as the recorder's does.
    static constexpr auto kFlushInterval = std::chrono::milliseconds(500);

    std::string path;
    std::optional<host::WavWriter> file;    // with --wav
    sbplay::SoundPicture* picture = nullptr;  // with --picture
    std::vector<int16_t> held;
    uint64_t held_from = 0;  // the number of held[0] in the card's output
    uint64_t first = 0;
    uint64_t last = std::numeric_limits<uint64_t>::max();
    bool started = false;
    bool failed = false;  // the file's error() says what
    std::chrono::steady_clock::time_point flushed{};

    // Creates the file; false on failure.
    bool open(host::NewFile::Existing existing) {
        file.emplace(path, pc::kOplHz, host::OutputFile::Naming::when_closed, host::NewFile::Streams::written, existing);
        failed = !file->ok();
        flushed = std::chrono::steady_clock::now();
        return !failed;
    }

    // The piece has started: the file's first sample is from.
    void start(uint64_t from) {
        first = from;
        started = true;
    }

    void take(std::span<const int16_t> block) {
        held.insert(held.end(), block.begin(), block.end());
        if (started && held.size() >= 2 * kHoldBack) write_out(held.size() - kHoldBack);
        if (file && !failed && std::chrono::steady_clock::now() - flushed >= kFlushInterval) {
            flushed = std::chrono::steady_clock::now();
            if (!file->flush()) failed = true;
        }
    }

    // Writes what is held up to sample end; false on failure.
    bool finish(uint64_t end) {
        last = end;
        if (started) write_out(held.size());
        return !failed;
    }

private:
    // Hands the first n samples held to the file, as far as they lie in [first, last).
    void write_out(std::size_t n) {
        const uint64_t from = std::max(held_from, first);
        const uint64_t to = std::min(held_from + n, last);
        if (from < to && !failed) {
            const auto piece = std::span<const int16_t>(held).subspan(static_cast<std::size_t>(from - held_from),
                                                                      static_cast<std::size_t>(to - from));
            if (picture) picture->add(piece);
            if (file) file->write(piece);
            if (file && !file->ok()) failed = true;
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
        held_from += n;
    }
};

int launch(int argc, char** argv) {
    CLI::App app{fmt::format("Plays a CMF music file or a VOC voice file on a virtual Sound Blaster,\n"
                             "through the card's drivers, and prints the file's markers as they pass;\n"
                             "or a VGM file's YM3812 (OPL2) writes on the card's OPL2.\n"
                             "A WAV of music ends {:.1f} s after the music, for the last notes' release;\n"
                             "a WAV of a voice ends at its last sample, of a VGM at its end.\n"
                             "A VGM's waits (44,100 Hz) put each write on the nearest OPL2 sample (49,716 Hz).",
                             static_cast<double>(sbplay::kTail) / pc::kPitHz),
                 "sbplay"};
    app.formatter(std::make_shared<HelpFormatter>());
    std::string file;
    std::string wav;
    std::string vgm;
    std::string picture;
    std::string labels;
    std::string irq = "7";
    std::string card_model{pc::card_model_name(pc::SoundCardConfig{}.model)};
    double max_seconds = 0;
    bool info = false;
    bool json = false;
    bool yes = false;
    bool quiet = false;
    app.add_option("FILE", file, "The music (.cmf), voice (.voc) or VGM (.vgm) file (- for standard input)")
        ->required();
    app.add_option("--wav", wav, "Render to this WAV file (16-bit mono, 49,716 Hz) as fast as possible "
                                 "instead of playing (- for standard output)")
        ->type_name("OUT.wav");
    app.add_option("--vgm", vgm, "Also write the OPL2 register writes to this VGM file (- for standard output)")
        ->type_name("OUT.vgm");
    app.add_option("--picture", picture,
                   "Render, and draw the sound's waveform and spectrogram with its markers into this PNG")
        ->type_name("OUT.png");
    app.add_option("--labels", labels, "Render, and write the markers as an Audacity label track")
        ->type_name("OUT.txt");
    CLI::Option* info_flag = app.add_flag(
        "--info", info,
        "Say what the file holds instead of playing it: a CMF's title, composer, remarks, tempo, instruments, "
        "length and markers; a VOC's blocks, rates, packings, markers and length; a VGM's tags and length");
    app.add_flag("--json", json, "With --info: as one JSON object")->needs(info_flag);
    add_yes_flag(app, yes);
    add_quiet_flag(app, quiet);
    app.add_option("--irq", irq, "The card's interrupt line")->check(CLI::IsMember({"2", "3", "5", "7"}));
    add_card_option(app, card_model);
    app.add_option("--max-seconds", max_seconds,
                   "Stop after S seconds of machine time. A voice or a VGM that repeats for ever renders "
                   "to a WAV only this long; without it, one pass of its endless repeat")
        ->type_name("S")
        ->check(machine_seconds());
    app.set_version_flag("--version", version_line("sbplay"));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli_exit_status(app, e, argc, argv);
    }

    if (info && (!wav.empty() || !vgm.empty() || !picture.empty() || !labels.empty())) {
        return usage_mistake(app, "--info says what the file holds; it writes no --wav, --vgm, --picture or --labels");
    }
    // The piece is read while its renderings are written: none may replace it.
    const std::vector<std::pair<const char*, const std::string*>> outputs = {
        {"--wav", &wav}, {"--vgm", &vgm}, {"--picture", &picture}, {"--labels", &labels}};
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (*outputs[i].second == "-" && *outputs[j].second == "-") {
                return usage_mistake(app, fmt::format("{} and {} cannot both be standard output", outputs[j].first,
                                                      outputs[i].first));
            }
        }
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& out = *outputs[i].second;
        if (out.empty()) continue;
        if (host::same_file(out, file)) {
            std::cerr << "sbplay: " << out << ": the output would overwrite " << file << '\n';
            return kExitFailure;
        }
        for (size_t j = 0; j < i; ++j) {
            if (!outputs[j].second->empty() && host::same_output(*outputs[j].second, out)) {
                std::cerr << "sbplay: " << out << ": " << outputs[j].first << " and " << outputs[i].first
                          << " name one file\n";
                return kExitFailure;
            }
        }
    }
    for (const auto& [out, option, extension] : {std::tuple{&wav, "--wav", ".wav"}, std::tuple{&vgm, "--vgm", ".vgm"}}) {
        if (out->empty()) continue;
        if (const std::string why = kind_problem(*out, option, extension); !why.empty()) {
            std::cerr << "sbplay: " << *out << ": " << why << '\n';
            return kExitFailure;
        }
    }

    // Said before anything else starts (the audio device, say).
    if (const std::string why = file == "-" ? std::string() : host::unreadable_file(file); !why.empty()) {
        std::cerr << "sbplay: cannot open " << file << ": " << why << '\n';
        return kExitFailure;
    }
    // Standard input is read whole into a file of its own, which the drivers read.
    host::KeptInput kept;
    std::string piece_path = file;
    if (file == "-") {
        std::string error;
        if (!kept.keep({}, STDIN_FILENO, error)) {
            std::cerr << "sbplay: -: " << error << '\n';
            return kExitFailure;
        }
        piece_path = kept.path().string();
    }
    // Where the markers and the closing lines go: standard error, when standard
    // output carries a file.
    std::ostream& said = wav == "-" || vgm == "-" || picture == "-" || labels == "-" ? std::cerr : std::cout;

    if (info) {
        pc::MachineConfig silent;
        silent.time_base = pc::TimeBase::Virtual;
        silent.console_out = [](std::string_view) {};
        pc::Machine machine(silent);
        pc::MachineScope scope(machine);
        const nlohmann::ordered_json d = sbplay::describe_file(piece_path, file);
        std::cout << (json ? d.dump(2) + "\n" : sbplay::describe_text(d));
        if (!d.contains("error")) return 0;
        std::cerr << "sbplay: " << file << ": " << d["error"].get<std::string>() << '\n';
        return kExitFailure;
    }

    // A picture or labels render the piece as a WAV does, on virtual time.
    const bool render = !wav.empty() || !picture.empty() || !labels.empty();
    // Made before the session's machine, which hands it the card's output; every
    // file before the work, so that one that cannot be made is said at once.
    WavOutput wav_out;
    wav_out.path = wav;
    if (!wav.empty() && !wav_out.open(existing_outputs(yes))) {
        std::cerr << "sbplay: cannot write " << wav_out.file->error().text() << '\n';
        return kExitFailure;
    }
    std::optional<sbplay::SoundPicture> sound_picture;
    host::NewFile picture_file;
    if (!picture.empty()) {
        host::Error error;
        if (!picture_file.create(picture, host::NewFile::Streams::written, error, existing_outputs(yes))) {
            std::cerr << "sbplay: cannot write " << error.text() << '\n';
            return kExitFailure;
        }
        wav_out.picture = &sound_picture.emplace(pc::kOplHz);
    }
    host::OutputFile labels_out;
    if (!labels.empty() && !labels_out.open(labels, host::OutputFile::Naming::when_closed,
                                            host::NewFile::Streams::written, existing_outputs(yes))) {
        std::cerr << "sbplay: cannot write " << labels_out.error().text() << '\n';
        return kExitFailure;
    }
    host::OutputFile vgm_out;
    if (!vgm.empty() && !vgm_out.open(vgm, host::OutputFile::Naming::when_closed, host::NewFile::Streams::written,
                                      existing_outputs(yes))) {
        std::cerr << "sbplay: cannot write " << vgm_out.error().text() << '\n';
        return kExitFailure;
    }
    // Ctrl-C ends the piece early (the session's interrupt watch).
    host::Session session("sbplay", std::cerr);
    pc::MachineConfig config;
    config.time_base = render ? pc::TimeBase::Virtual : pc::TimeBase::Real;
    config.sound.irq = static_cast<uint8_t>(std::stoi(irq));
    config.sound.model = *pc::card_model_named(card_model);
    config.console_out = [](std::string_view) {};
    pc::Machine& machine = session.start(config);
    pc::SoundBlaster& card = *pc::sound_blaster(machine);

    const auto take_audio = [&] {
        if (render) card.take_output([&wav_out](std::span<const int16_t> block) { wav_out.take(block); });
    };
    if (!render) session.open_audio();
    if (!vgm.empty()) card.start_capture();

    sbplay::Piece piece;
    host::ProgressLine progress("sbplay", host::ProgressLine::Unit::seconds, !quiet, std::cerr);
    const auto seconds = [](pc::Cycles t) { return double(t) / double(pc::kPitHz); };
    auto draw_progress = [&](pc::Cycles elapsed) {
        progress.show(seconds(elapsed), seconds(piece.length), render ? "rendering" : "playing");
    };
    pc::Cycles position = 0;
    sbplay::PlayHooks hooks;
    hooks.on_start = [&](const sbplay::Piece& p) {
        piece = p;
        std::string about = piece.title;
        if (!piece.composer.empty()) about += (about.empty() ? "" : " - ") + piece.composer;
        progress.set_about(about);
        progress.restart();
        if (!render) return true;
        // The music's file has everything since power-on, as it always had; a voice's
        // starts at its first sample.
        card.mixer().wait_until_mixed();
        wav_out.start(piece.music ? 0 : p.started / pc::kCyclesPerOplSample);
        take_audio();
        return !wav_out.failed;
    };
    std::string output_problem;  // standard output did not take a marker's line
    uint64_t markers = 0;
    hooks.on_marker = [&](pc::Cycles t, uint16_t value) {
        // On the rendering's own time, from its first sample.
        const double at = double((piece.started + t) / pc::kCyclesPerOplSample - wav_out.first) / pc::kOplHz;
        if (sound_picture) sound_picture->mark(at, value);
        if (labels_out.is_open()) labels_out.write(fmt::format("{:.6f}\t{:.6f}\tmarker {}\n", at, at, value));
        ++markers;
        progress.clear();
        said << "marker " << value << " at " << clock_text(t) << std::endl;
        if (output_problem.empty()) output_problem = standard_output_problem();
        draw_progress(position);
    };
    hooks.keep_going = [&] {
        return !host::InterruptWatch::interrupted() && !wav_out.failed && output_problem.empty();
    };
    hooks.on_progress = [&](pc::Cycles elapsed) {
        position = elapsed;
        take_audio();
        draw_progress(elapsed);
    };
    if (max_seconds > 0) hooks.max_length = static_cast<pc::Cycles>(std::llround(max_seconds * pc::kPitHz));
    hooks.one_pass = render && max_seconds == 0;

    const sbplay::PlayResult result = sbplay::play_file(piece_path, hooks, file);
    progress.clear();
    // What is not whole goes, and what was there by its name stays.
    auto not_made = [&](std::string_view why) {
        if (wav_out.file) {
            std::cerr << "sbplay: " << why << wav_out.file->not_made() << '\n';
            wav_out.file->discard();
        }
        if (vgm_out.is_open()) {
            std::cerr << "sbplay: " << why << vgm_out.not_made() << '\n';
            vgm_out.discard();
        }
        if (labels_out.is_open()) {
            std::cerr << "sbplay: " << why << labels_out.not_made() << '\n';
            labels_out.discard();
        }
        if (sound_picture) std::cerr << "sbplay: " << why << picture << " is not made\n";
    };
    auto write_failed = [&] {
        std::cerr << "sbplay: cannot write " << wav_out.file->error().text() << '\n';
        not_made("");
        return kExitFailure;
    };
    if (wav_out.failed) return write_failed();
    if (!output_problem.empty()) {
        std::cerr << "sbplay: standard output: " << output_problem << '\n';
        not_made("");
        return kExitFailure;
    }
    if (!result.ok) {
        std::cerr << "sbplay: " << result.error << '\n';
        not_made("");
        return kExitFailure;
    }
    if (result.interrupted) {
        if (!wav_out.file && !vgm_out.is_open()) std::cerr << "sbplay: interrupted\n";
        not_made("interrupted: ");
        return 130;
    }
    // The piece played as far as it could; a damaged file still fails the run.
    if (!result.warning.empty()) std::cerr << "sbplay: " << result.warning << '\n';
    if (result.looped) {
        std::cerr << "sbplay: the " << (piece.kind == sbplay::FileKind::Vgm ? "VGM" : "voice")
                  << " repeats for ever: one pass of it rendered (--max-seconds S renders S seconds)\n";
    }
    if (result.cut) std::cerr << "sbplay: stopped after " << max_seconds << " s of machine time (--max-seconds)\n";
    const bool music = piece.music;
    pc::Cycles tail = 0;
    // The last notes' release, and on a device what is still on its way out.
    if (music && !result.cut) tail = sbplay::kTail;
    if (const host::AudioOut* audio = session.audio(); audio != nullptr) {
        tail += pc::cycles_from_ms(static_cast<uint64_t>(audio->latency_seconds() * 1000) + 20);
    }
    machine.wait(tail);
    machine.flush_devices();
    // The file ends where the piece did, stopped or not; music keeps its tail.
    if (render) {
        take_audio();
        const bool to_the_end = music && !result.cut;
        wav_out.finish(to_the_end ? std::numeric_limits<uint64_t>::max() : result.ended / pc::kCyclesPerOplSample);
    }
    int status = result.warning.empty() ? 0 : kExitFailure;
    if (vgm_out.is_open()) {
        vgm_out.write(host::vgm_file(*card.capture(), machine.now()));
        if (!vgm_out.close()) {
            std::cerr << "sbplay: cannot write " << vgm_out.error().text() << '\n';
            status = kExitFailure;
        }
    }
    if (wav_out.file && !wav_out.file->close()) return write_failed();
    if (labels_out.is_open() && !labels_out.close()) {
        std::cerr << "sbplay: cannot write " << labels_out.error().text() << '\n';
        status = kExitFailure;
    }
    uint64_t picture_bytes = 0;
    if (sound_picture && status == 0) {
        const std::string title = file == "-" ? "standard input" : std::filesystem::path(file).filename().string();
        const host::RgbImage drawn = sound_picture->draw(title);
        host::Error error;
        const std::vector<uint8_t> png = host::encode_rgb_png(drawn.width, drawn.height, drawn.pixels, &error);
        if (png.empty() || !host::write_all(picture_file.fd(), png) || !picture_file.commit(error)) {
            if (error.empty()) error.reason = std::strerror(errno);
            if (error.what.empty()) error.what = picture;
            std::cerr << "sbplay: cannot write " << error.text() << '\n';
            status = kExitFailure;
        }
        picture_bytes = png.size();
    }
    const auto named = [](const std::string& name) { return name == "-" ? std::string("standard output") : name; };
    if (!quiet && status == 0 && wav_out.file) {
        const host::WavWriter& w = *wav_out.file;
        said << fmt::format("{}: {} of 16-bit mono at {} Hz ({} samples), {} bytes\n", named(wav),
                            clock_text(w.samples_written() * pc::kCyclesPerOplSample), pc::kOplHz, w.samples_written(),
                            w.bytes_written());
    }
    if (!quiet && status == 0 && !vgm.empty()) {
        said << fmt::format("{}: {} OPL2 register writes over {}\n", named(vgm), card.capture()->writes().size(),
                            clock_text(machine.now()));
    }
    if (!quiet && status == 0 && sound_picture) {
        said << fmt::format("{}: the sound's waveform and spectrogram as PNG, {} bytes\n", named(picture),
                            picture_bytes);
    }
    if (!quiet && status == 0 && !labels.empty()) {
        said << fmt::format("{}: {} marker{} as an Audacity label track\n", named(labels), markers,
                            markers == 1 ? "" : "s");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return run_program("sbplay", [&] { return launch(argc, argv); });
}
