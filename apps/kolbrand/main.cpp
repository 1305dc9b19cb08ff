// kolbrand: the launcher. Front-end and machine options come first; the words after
// them go to the intro unchanged, as its DOS command line.
#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/cli_card.h"
#include "apps/cli_outputs.h"
#include "apps/cli_seconds.h"
#include "apps/cli_status.h"
#include "apps/help/help_formatter.h"
#include "apps/kolbrand_version.h"
#include "apps/sbplay/describe.h"
#include "host/files/input_file.h"
#include "host/record/recorder.h"
#include "host/front_end/session.h"
#include "host/system/progress_line.h"
#include "intro/intro.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"
#include "pc/dos/dos_host_names.h"
#include "sound/sound.h"

namespace {

// The three names, in the one usage line of --help.
class Usage : public HelpFormatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string line = HelpFormatter::make_usage(app, std::move(name));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line + " [--] ANIM MUSIC VOICE\n";
    }
};

// The demo files: installed, in ../share/kolbrand beside the program's folder; in a
// build tree, in the build's demo folder. Empty when neither is there.
std::filesystem::path demo_folder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const char* relative : {KOLBRAND_DEMO_FROM_INSTALLED, KOLBRAND_DEMO_FROM_BUILT}) {
        const fs::path folder = (program.parent_path() / relative).lexically_normal();
        if (fs::is_regular_file(folder / "kolbrand.fli", ec)) return folder;
    }
    return {};
}

struct Options {
    bool demo = false;
    bool window = false;
    bool headless = false;
    std::string record;
    std::optional<double> max_seconds;
    bool fullscreen = false;
    int scale = 4;
    std::string scaler = "sharp";
    bool crt = false;
    bool no_card = false;
    std::string card{pc::card_model_name(pc::SoundCardConfig{}.model)};
    std::string irq = "7";
    std::string adapter = "vga";
    unsigned cpu_mhz = pc::kDefaultCpuHz / 1'000'000;
    bool yes = false;
    bool quiet = false;
};

// The names of the files the intro is given that it cannot read, each with why, as
// one line for standard error: the intro says only that it cannot open one, in its
// own words on its own console. Empty when it can read them all.
std::string unreadable_inputs(const std::vector<std::string>& words) {
    std::string line;
    for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
        if (const std::string why = host::unreadable_file(words[i]); !why.empty()) {
            line += fmt::format("{}{} ({})", line.empty() ? "" : ", ", words[i], why);
        }
    }
    return line;
}

// About how long the run lasts in machine time, in seconds: as long as the music
// plays (its length, as the driver's sequencer counts it), bounded by
// --max-seconds; 0 when not known.
double expected_seconds(const std::vector<std::string>& words, const Options& o) {
    double music = 0;
    if (words.size() >= 2 && host::unreadable_file(words[1]).empty()) {
        pc::MachineConfig silent;
        silent.time_base = pc::TimeBase::Virtual;
        silent.sound.present = false;
        silent.console_out = [](std::string_view) {};
        pc::Machine machine(silent);
        pc::MachineScope scope(machine);
        music = sbplay::describe_file(words[1], words[1]).value("length_seconds", 0.0);
    }
    if (o.max_seconds && (music == 0 || *o.max_seconds < music)) return *o.max_seconds;
    return music;
}

// What a recording wrote, in one line: its length, and each file with its size.
std::string recording_summary(const host::RecordingEnd& end, const Options& o) {
    namespace fs = std::filesystem;
    const fs::path folder = o.record;
    std::string files;
    for (const char* name : {"console.txt", "timeline.tsv", "audio.wav", "video.mp4"}) {
        std::error_code ec;
        const auto size = fs::file_size(folder / name, ec);
        if (!ec) files += fmt::format(", {} ({} bytes)", name, size);
    }
    return fmt::format("{}: {:.3f} s of machine time{}, frames/ ({} pictures)", o.record,
                       pc::ms_from_cycles(end.length) / 1000, files, end.pictures);
}

// PORT: the intro's names reach exactly the host files that they name on the host.
// C: reads paths as the host does (exact names, ".." after the links), so a name
// that DOS reads as it stands reaches the intro unchanged; one that it does not (a
// '\' or a drive letter in it), or one longer than the intro's 63-character
// buffers, reaches it as a short path on a drive of the file's folder
// (pc::name_on_drive). Nothing when DOS cannot carry a name at all; err says why.
// What still reaches the intro other than the user meant (a name too long even on a
// drive of its own, an option after the names) gets a line on err, and the intro
// runs on (Kolbrand.WhatTheIntroGetsOtherThanMeantIsSaidAndTheIntroRunsAsEver).
std::optional<std::vector<std::string>> dos_names(const std::vector<std::string>& words,
                                                  pc::MachineConfig& config, std::ostream& err) {
    config.drives.push_back(pc::DriveMount{'C', "/", true});
    // A relative name means nothing where the host has lost its current directory.
    std::error_code ec;
    const bool cwd_known = !std::filesystem::current_path(ec).empty() && !ec;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (i >= 3) {
            if (word.size() > 1 && word[0] == '-') {
                err << "kolbrand: " << word
                    << " after the three names is a word of the intro's command line, not an option "
                       "(options go before the names)\n";
            }
            names.push_back(word);
            continue;
        }
        const bool as_it_stands = pc::dos_reads_as_host(word) && (cwd_known || word.starts_with('/'));
        if (word.size() <= kLongestName && as_it_stands) {
            names.push_back(word);
            continue;
        }
        pc::HostFileName name = pc::name_on_drive(word, config.drives, kLongestName);
        if (name.too_long && word.size() > kLongestName) {
            // The intro refuses a name longer than its buffer, with its banner.
            err << "kolbrand: " << word << ": the file's own name is longer than the intro's " << kLongestName
                << " characters, so the intro will not take it\n";
            names.push_back(word);
            continue;
        }
        if (!name.ok()) {
            err << "kolbrand: " << word << ": " << name.problem << '\n';
            return std::nullopt;
        }
        names.push_back(std::move(name.path));
    }
    return names;
}


// The end of a recording on standard error, and the exit status: 1 when a file
// could not be written, 130 when interrupted, else 0 (a run cut at --max-seconds
// ended as asked).
int report(const host::RecordingEnd& end, const Options& o) {
    const std::string length = fmt::format("{:.3f} s", pc::ms_from_cycles(end.length) / 1000);
    for (const host::Error& failure : end.failures) std::cerr << "kolbrand: " << failure.text() << '\n';
    if (end.without_ffmpeg) {
        std::cerr << "kolbrand: no video.mp4 is made in " << o.record
                  << ": that needs the ffmpeg program, which is not installed\n";
    }
    if (!end.failures.empty()) {
        std::cerr << "kolbrand: the recording in " << o.record << " is not whole\n";
        return kExitFailure;
    }
    if (end.interrupted) {
        std::cerr << "kolbrand: interrupted: the recording in " << o.record << " ends at " << length
                  << " of machine time\n";
        return 130;
    }
    if (end.time_limit) {
        std::cerr << "kolbrand: stopped at --max-seconds: the recording in " << o.record << " holds "
                  << length << " of machine time\n";
    }
    if (!o.quiet) std::cout << recording_summary(end, o) << '\n';
    return 0;
}

int launch(int argc, char** argv) {
    CLI::App app{"The Vennstrom's intro Kolbrand Tessari on a virtual PC.\n"
                 "Runs ANIM (FLI), MUSIC (CMF) and VOICE (VOC) as the original did.",
                 "kolbrand"};
    app.formatter(std::make_shared<Usage>());
    Options o;
    app.add_flag("--demo", o.demo, "Run the intro on the demo files that come with it, in place of the three names");
    app.add_flag("--window", o.window, "Show the intro in a window (the default where a display exists)");
    app.add_flag("--headless", o.headless, "No window; sound still plays");
    CLI::Option* record = app.add_option("--record", o.record,
                   "Run on virtual time as fast as possible and write the recording into DIR")
        ->type_name("DIR");
    app.add_option("--max-seconds", o.max_seconds,
                   "With --record: stop after S seconds of machine time")
        ->type_name("S")
        ->check(machine_seconds())
        ->needs(record);
    app.add_flag("--fullscreen", o.fullscreen, "Start full screen (Alt+Enter toggles)");
    app.add_option("--scale", o.scale, "Window size as a multiple of 320x240")
        ->check(CLI::Range(1, 16));
    app.add_option("--scaler", o.scaler,
                   "sharp: every pixel of the picture the same size on the screen, in the window and in a "
                   "recording's video (320x200 at its 4:3 shape, at the VGA's 70.086 Hz, in RGB); nearest: the "
                   "scaler of earlier versions, nearest pixels to 4:3 (rows of 4 and 5 pixels at 1280x960), and "
                   "their video (640x480 at 70 Hz), so that their recordings can be made again (default sharp)")
        ->check(CLI::IsMember({"sharp", "nearest"}));
    app.add_flag("--crt", o.crt,
                 "In the window, the look of a VGA monitor: the scan lines of the tube's 400 lines (mode 13h was "
                 "shown double-scanned), where the picture is 1200 pixels tall or more (--scale 5, or full "
                 "screen on a large display), and none below that");
    app.add_flag("--no-card", o.no_card, "A machine without a Sound Blaster");
    add_card_option(app, o.card);
    app.add_option("--irq", o.irq, "The card's interrupt line: 2, 3, 5 or 7, or none")
        ->check(CLI::IsMember({"2", "3", "5", "7", "none"}));
    app.add_option("--adapter", o.adapter, "vga, or ega for an adapter without mode 13h")
        ->check(CLI::IsMember({"vga", "ega"}));
    app.add_option("--cpu-mhz", o.cpu_mhz,
                   "The processor's clock, for work the intro counts rather than times: its credits' pause "
                   "loop takes " + std::to_string(kPausePassClocks) + " clocks a pass, as on a 386DX (default " +
                       std::to_string(o.cpu_mhz) + "; 0: no time)")
        ->type_name("N")
        ->check(CLI::Range(0u, 4'000u));
    add_yes_flag(app, o.yes);
    add_quiet_flag(app, o.quiet);
    app.set_version_flag("--version", version_line("kolbrand"));
    app.prefix_command();  // the first word that is not an option starts the intro's own

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli_exit_status(app, e);
    }
    if (o.window && o.headless) {
        std::cerr << "kolbrand: --window and --headless exclude each other\n";
        return kExitUsage;
    }
    std::vector<std::string> words = app.remaining();
    if (o.demo) {
        if (!words.empty()) {
            std::cerr << "kolbrand: --demo takes no names\nRun with --help for more information.\n";
            return kExitUsage;
        }
        const std::filesystem::path folder = demo_folder();
        if (folder.empty()) {
            std::cerr << "kolbrand: --demo: the demo files are not installed beside this program\n";
            return kExitFailure;
        }
        for (const char* file : {"kolbrand.fli", "kolbrand.cmf", "kolbrand.voc"}) words.push_back((folder / file).string());
    } else if (!words.empty() && words.front() == "--") {
        words.erase(words.begin());
    } else if (!words.empty() && words.front().size() > 1 && words.front()[0] == '-') {
        // The intro takes no options: this one is a mistake, not a file name (a
        // file whose name starts with a dash can follow --).
        std::cerr << "kolbrand: unknown option " << words.front() << "\nRun with --help for more information.\n";
        return kExitUsage;
    }

    // The intro says what it cannot open on its own console, in its own words and as
    // it always did; the user is told here too, by the names given, and why.
    if (words.size() < 3) {
        std::cerr << "kolbrand: the intro needs three files, ANIM MUSIC VOICE (or --demo); see kolbrand --help\n";
    } else if (const std::string unreadable = unreadable_inputs(words); !unreadable.empty()) {
        std::cerr << "kolbrand: missing or unreadable: " << unreadable << '\n';
    }

    pc::MachineConfig config;
    config.sound.present = !o.no_card;
    config.sound.model = *pc::card_model_named(o.card);
    config.sound.irq = o.irq == "none" ? 0 : static_cast<uint8_t>(std::stoi(o.irq));
    config.mode13h = o.adapter == "vga";
    config.cpu_hz = o.cpu_mhz * 1'000'000;
    // A name that DOS cannot carry is a file the intro cannot open: a failure.
    const std::optional<std::vector<std::string>> dos = dos_names(words, config, std::cerr);
    if (!dos) return kExitFailure;
    const std::vector<std::string>& names = *dos;

    host::Session session("kolbrand", std::cerr);
    // A progress line for a run without a window: where it is in machine time.
    const bool recording = !o.record.empty();
    host::ProgressLine progress("kolbrand", host::ProgressLine::Unit::seconds,
                                !o.quiet && (recording || o.headless), std::cerr);
    if (progress.on()) {
        const double total = expected_seconds(words, o);
        session.on_every_retrace([&progress, total, recording](pc::Machine& m) {
            progress.show(double(m.now()) / double(pc::kPitHz), total, recording ? "recording" : "playing");
        });
    }
    if (recording) {
        host::Error error;
        std::vector<std::filesystem::path> inputs(words.begin(), words.begin() + std::min<std::size_t>(words.size(), 3));
        const host::Scaler scaler = host::scaler_named(o.scaler).value_or(host::Scaler::sharp);
        std::unique_ptr<host::Recorder> made =
            host::Recorder::open({o.record, true, std::move(inputs), scaler, o.yes}, error);
        if (!made) {
            std::cerr << "kolbrand: " << error.text() << '\n';
            return kExitFailure;
        }
        host::Recorder& recorder = session.adopt_host(std::move(made));
        if (o.max_seconds) {
            recorder.stop_at(static_cast<pc::Cycles>(std::llround(*o.max_seconds * pc::kPitHz)));
        }
        config.time_base = pc::TimeBase::Virtual;
        config.console_out = recorder.console_sink();
        pc::Machine& machine = session.start(config);
        recorder.follow_status(music_status(), voice_status());
        // Stopped early or not, what the recorder finishes says how the run ended.
        host::Session::run([&] { intro_main(names); });
        const host::RecordingEnd end = recorder.finish(machine);
        progress.clear();
        return report(end, o);
    }

    config.time_base = pc::TimeBase::Real;
    // The intro's text as it prints it, through the standard output that is checked.
    config.console_out = [&progress](std::string_view bytes) {
        progress.clear();  // the intro's lines keep apart from it on a terminal
        std::cout << bytes << std::flush;
    };
    host::FrontEndOptions front;
    front.kind = o.headless ? host::FrontEndKind::Headless
                            : (o.window ? host::FrontEndKind::Window : host::FrontEndKind::Automatic);
    front.scale = o.scale;
    front.fullscreen = o.fullscreen;
    front.scaler = host::scaler_named(o.scaler).value_or(host::Scaler::sharp);
    front.crt = o.crt;
    front.title = "Kolbrand Tessari";
    session.open_front_end(front);
    session.start(config);
    session.open_audio();
    const bool ended = host::Session::run([&] { intro_main(names); });
    progress.clear();
    if (ended) session.linger();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_program("kolbrand", [&] { return launch(argc, argv); });
}
