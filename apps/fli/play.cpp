// fli play FILE: plays the file in the window (or headless) on real time, looping
// through its ring frame until a key is pressed or the window is closed. An FLI
// plays through the library's player on the virtual PC's adapter; an FLC or an
// FLI of another size through the FLIC reader, shown by the front end at the
// file's own size and aspect.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/keyboard.h"
#include "anim/player.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "host/front_end/session.h"
#include "pc/core/machine.h"

namespace {

// What the player last asked about, to name the frame an error comes from: frame
// 1 is read after the first question (counter 0), and the frame counted n after
// it is frame (n - 1) % frames + 2 of the file, the ring frame last.
struct Asked {
    bool any = false;
    int16_t counter = 0;
    int16_t frames = 0;
};
Asked g_asked;

void note(int16_t frame_counter, int16_t frame_count) { g_asked = {true, frame_counter, frame_count}; }

// The player asks between frames and throughout every wait: a waiting key stops it.
int16_t until_key(int16_t frame_counter, int16_t frame_count, int16_t) {
    note(frame_counter, frame_count);
    return key_peek() == 0 ? 1 : 0;
}

int16_t once_until_key(int16_t frame_counter, int16_t frame_count, int16_t loop_count) {
    note(frame_counter, frame_count);
    if (key_peek() != 0) return 0;
    return play_once_predicate(frame_counter, frame_count, loop_count);
}

std::string failed_frame(const Asked& a) {
    if (!a.any) return "";
    const int frames = uint16_t(a.frames);
    const int counter = uint16_t(a.counter);
    const int n = counter == 0 || frames == 0 ? 1 : (counter - 1) % frames + 2;
    return fli::frame_label(uint32_t(n), uint16_t(frames)) + ": ";
}

host::FrontEndOptions front_end_options(const PlayOptions& o, const std::string& name) {
    host::FrontEndOptions front;
    front.kind = o.headless ? host::FrontEndKind::Headless : host::FrontEndKind::Automatic;
    front.scale = o.scale;
    front.fullscreen = o.fullscreen;
    front.title = "fli - " + std::filesystem::path(name).filename().string();
    return front;
}

// Waits ms on the machine's time, asking for a key throughout; false once one came.
bool wait_for_key(double ms) {
    pc::Machine& m = pc::machine();
    const pc::Cycles until = m.now() + pc::cycles_from_ns(int64_t(ms * 1e6));
    const pc::Cycles step = pc::cycles_from_ns(5'000'000);
    // At least one wait, which serves the front end, also when there is no delay.
    for (bool first = true; first || m.now() < until; first = false) {
        const pc::Cycles now = m.now();
        m.wait(now < until ? std::min(step, until - now) : 0);
        if (key_peek() != 0) {
            key_wait();
            return false;
        }
    }
    return true;
}

// name: what messages call the file.
int flic_play(const PlayOptions& o, const std::string& name, std::ostream& err) {
    std::string error;
    flic::Reader reader;
    if (!fli::open_flic(o.file, reader, error)) {
        err << "fli: " << name << ": " << error << '\n';
        return 1;
    }
    const flic::Header& h = reader.header();
    // --speed in the file's own unit: ms for FLC, 1/70 s for FLI.
    const double ms = o.speed < 0 ? h.frame_ms() : h.kind == flic::Kind::Flc ? o.speed : o.speed * 1000.0 / 70.0;
    const fli::Shape shape = fli::display_shape(h);

    host::Session session("fli", err);
    host::FrontEnd& front = session.open_front_end(front_end_options(o, name));
    session.start(fli::quiet_machine(pc::TimeBase::Real));
    const bool ended = host::Session::run([&] {
        host::RgbImage picture;
        picture.width = h.width;
        picture.height = h.height;
        for (;;) {
            if (!reader.next(error)) {
                if (!error.empty() || o.once) return;
                reader.loop();
                continue;
            }
            if (o.once && reader.is_ring()) return;
            flic::to_rgb(reader.picture(), reader.palette(), picture.pixels);
            front.show_picture(picture, shape.width, shape.height);
            if (!wait_for_key(ms)) return;
        }
    });
    if (!ended) return 0;  // closed or interrupted, as the user asked
    if (!error.empty()) {
        err << "fli: " << name << ": " << h.kind_name() << ": " << error << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int run_play(const PlayOptions& given, std::ostream& err) {
    if (const std::string problem = fli::input_problem(given.file); !problem.empty()) {
        err << "fli: " << given.file << ": " << problem << '\n';
        return 1;
    }
    // Standard input is played from a copy, as often as it loops.
    host::KeptInput kept;
    std::string error;
    PlayOptions o = given;
    o.file = fli::readable_input(given.file, kept, error);
    if (o.file.empty()) {
        err << "fli: " << given.file << ": " << error << '\n';
        return 1;
    }
    if (fli::for_flic_reader(o.file)) return flic_play(o, given.file, err);
    host::Session session("fli", err);
    session.open_front_end(front_end_options(o, given.file));
    session.start(fli::quiet_machine(pc::TimeBase::Real));
    const fli::DosName name = fli::dos_name(o.file);
    if (!name.problem.empty()) {
        err << "fli: " << given.file << ": " << name.problem << '\n';
        return 1;
    }
    int16_t result = ANIM_OK;
    g_asked = {};
    const bool ended = host::Session::run([&] {
        // The player changes no mode: its caller sets 13h before and text after.
        video_set_mode(0x13);
        result = anim_play_until(name.name, int16_t(o.speed), o.once ? once_until_key : until_key);
        if (key_peek() != 0) key_wait();
        video_set_mode(3);
    });
    if (!ended) return 0;  // closed or interrupted, as the user asked
    if (result < 0) {
        err << "fli: " << given.file << ": " << failed_frame(g_asked) << fli::error_text(result) << '\n';
        return 1;
    }
    return 0;
}

void add_play_command(CLI::App& app) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* sub = app.add_subcommand(
        "play", "Play a file, looping until a key is pressed or the window is closed");
    sub->add_option("FILE", o->file, "The FLI or FLC file (- for standard input)")->required();
    sub->add_flag("--once", o->once, "Show each image once, without the ring frame, and stop");
    sub->add_option("--speed", o->speed,
                    "Delay between frames in the file's unit (FLI: 65 clock units, about 13.95 ms; "
                    "FLC: ms); negative: the file's own")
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
