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

#include "apps/cli_seconds.h"
#include "apps/cli_status.h"
#include "apps/help/help_formatter.h"
#include "apps/kolbrand_version.h"
#include "host/record/recorder.h"
#include "host/front_end/session.h"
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
    bool no_card = false;
    std::string irq = "7";
    std::string adapter = "vga";
    unsigned cpu_mhz = pc::kDefaultCpuHz / 1'000'000;
};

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
    app.add_flag("--no-card", o.no_card, "A machine without a Sound Blaster");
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

    pc::MachineConfig config;
    config.sound.present = !o.no_card;
    config.sound.irq = o.irq == "none" ? 0 : static_cast<uint8_t>(std::stoi(o.irq));
    config.mode13h = o.adapter == "vga";
    config.cpu_hz = o.cpu_mhz * 1'000'000;
    // A name that DOS cannot carry is a file the intro cannot open: a failure.
    const std::optional<std::vector<std::string>> dos = dos_names(words, config, std::cerr);
    if (!dos) return kExitFailure;
    const std::vector<std::string>& names = *dos;

    host::Session session("kolbrand", std::cerr);
    if (!o.record.empty()) {
        host::Error error;
        std::vector<std::filesystem::path> inputs(words.begin(), words.begin() + std::min<std::size_t>(words.size(), 3));
        std::unique_ptr<host::Recorder> made = host::Recorder::open({o.record, true, std::move(inputs)}, error);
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
        return report(recorder.finish(machine), o);
    }

    config.time_base = pc::TimeBase::Real;
    // The intro's text as it prints it, through the standard output that is checked.
    config.console_out = [](std::string_view bytes) { std::cout << bytes << std::flush; };
    host::FrontEndOptions front;
    front.kind = o.headless ? host::FrontEndKind::Headless
                            : (o.window ? host::FrontEndKind::Window : host::FrontEndKind::Automatic);
    front.scale = o.scale;
    front.fullscreen = o.fullscreen;
    front.title = "Kolbrand Tessari";
    session.open_front_end(front);
    session.start(config);
    session.open_audio();
    if (host::Session::run([&] { intro_main(names); })) session.linger();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_program("kolbrand", [&] { return launch(argc, argv); });
}
