// fli play FILE: plays the file in the window (or headless) on real time, looping
// through its ring frame until a key is pressed or the window is closed.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/player.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "host/session.h"
#include "pc/core/machine.h"

namespace {

// The player asks between frames and throughout every wait: a waiting key stops it.
int16_t until_key(int16_t, int16_t, int16_t) { return key_peek() == 0 ? 1 : 0; }

int16_t once_until_key(int16_t frame_counter, int16_t frame_count, int16_t loop_count) {
    if (key_peek() != 0) return 0;
    return play_once_predicate(frame_counter, frame_count, loop_count);
}

}  // namespace

int run_play(const PlayOptions& o, std::ostream& err) {
    host::FrontEndOptions front;
    front.kind = o.headless ? host::FrontEndKind::Headless : host::FrontEndKind::Automatic;
    front.scale = o.scale;
    front.fullscreen = o.fullscreen;
    front.title = "fli - " + std::filesystem::path(o.file).filename().string();
    host::Session session("fli", err);
    session.open_front_end(front);
    session.start(fli::quiet_machine(pc::TimeBase::Real));
    const fli::DosName name = fli::dos_name(o.file);
    if (!name.problem.empty()) {
        err << "fli: " << o.file << ": " << name.problem << '\n';
        return 1;
    }
    int16_t result = ANIM_OK;
    const bool ended = host::Session::run([&] {
        // The player changes no mode: its caller sets 13h before and text after.
        video_set_mode(0x13);
        result = anim_play_until(name.name, int16_t(o.speed), o.once ? once_until_key : until_key);
        if (key_peek() != 0) key_wait();
        video_set_mode(3);
    });
    if (!ended) return 0;  // closed or interrupted, as the user asked
    if (result < 0) {
        err << "fli: " << o.file << ": " << fli::error_text(result) << '\n';
        return 1;
    }
    return 0;
}

void add_play_command(CLI::App& app) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* sub = app.add_subcommand(
        "play", "Play a file, looping until a key is pressed or the window is closed");
    sub->add_option("FILE", o->file, "The FLI file")->required();
    sub->add_flag("--once", o->once, "Show each image once, without the ring frame, and stop");
    sub->add_option("--speed", o->speed,
                    "Delay between frames in the file's unit (65 clock units, about 13.95 ms); "
                    "negative: the file's own")
        ->check(CLI::Range(-32768, 32767));
    sub->add_option("--scale", o->scale, "Window size as a multiple of 320x240")
        ->check(CLI::Range(1, 16));
    sub->add_flag("--headless", o->headless, "No window");
    sub->add_flag("--fullscreen", o->fullscreen, "Start full screen (Alt+Enter toggles)");
    sub->callback([o] {
        if (const int status = run_play(*o, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
