// The web page's program: it waits for the page (apps/web/page.js) to ask for a run,
// then runs the intro on three files, or plays one animation in a loop as fli play
// does, on a virtual PC of its own, and tells the page when the run has ended.
//
// The page's files: the demo files at /kolbrand/demo (built in), the visitor's at
// /kolbrand/files, each under a name the page made safe. Drive C: is the demo
// folder, and the current directory; drive D: is the visitor's.
#include <emscripten.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/keyboard.h"
#include "anim/player.h"
#include "apps/web/run_problem.h"
#include "host/web/web_page.h"
#include "intro/intro.h"
#include "pc/card/card_model.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"

// status: 0 the run ended, 1 it failed (message: the library's words), 2 it was
// stopped; problem: what the intro reported first (web::problem_name), with its code.
EM_JS(void, page_ended, (int status, const char* message, const char* problem, int code), {
    KolbrandPage.ended(status, UTF8ToString(message), UTF8ToString(problem), code);
});

namespace {

struct Request {
    enum class Kind { Intro, Play } kind = Kind::Intro;
    std::vector<std::string> names;  // DOS names: the intro's three, or the animation
    pc::CardModel card = pc::SoundCardConfig{}.model;
};
std::optional<Request> g_request;

pc::MachineConfig page_machine(web::ConsoleWatch& watch) {
    pc::MachineConfig config;
    // The recorder's time base: the page shows what a recording of the same run
    // holds, at the same machine times; the page paces it (host::WebPage).
    config.time_base = pc::TimeBase::Virtual;
    config.sound.chip_thread = false;  // the page has one thread
    config.drives.push_back(pc::DriveMount{'C', "/kolbrand/demo", true});
    config.drives.push_back(pc::DriveMount{'D', "/kolbrand/files", true});
    config.current_directory = "/kolbrand/demo";
    config.console_out = [&watch](std::string_view bytes) {
        host::WebPage::console(bytes);
        watch.take(bytes);
    };
    return config;
}


// The player asks between frames and throughout every wait: a waiting key stops it.
int16_t until_key(int16_t, int16_t, int16_t) { return key_peek() == 0 ? 1 : 0; }

// Plays the animation until a key; the library's error when it cannot.
int16_t play_animation(pc::Machine& machine, const std::string& name) {
    static constexpr pc::StaticBlock kName{"web.name", 128};
    const pc::FarPtr path = machine.static_block(kName);
    auto bytes = machine.memory().bytes(path, 128);
    std::memset(bytes.data(), 0, bytes.size());
    std::memcpy(bytes.data(), name.data(), std::min<std::size_t>(name.size(), 127));
    // The player changes no mode: its caller sets 13h before and text after.
    video_set_mode(0x13);
    const int16_t result = anim_play_until(path, -1, until_key);
    if (key_peek() != 0) key_wait();
    video_set_mode(3);
    return result;
}

void run(const Request& request) {
    // The host outlives the machine that calls it.
    host::WebPage page;
    web::ConsoleWatch watch;
    pc::MachineConfig config = page_machine(watch);
    if (request.kind == Request::Kind::Play) config.sound.present = false;
    config.sound.model = request.card;
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    machine.set_host(&page);
    page.start(machine);
    std::string failure;
    web::Problem problem = web::Problem::None;
    int code = 0;
    bool ended = true;
    try {
        if (request.kind == Request::Kind::Intro) {
            intro_main(request.names);
            problem = watch.problem();
            code = watch.code();
        } else {
            const int16_t result = play_animation(machine, request.names.at(0));
            if (result < 0) {
                failure = request.names.at(0) + ": " + anim_error_text(result);
                problem = web::Problem::AnimationFailed;
                code = result;
            }
        }
        machine.flush_devices();
        page.show_last(machine);
    } catch (const pc::PowerOff&) {
        ended = false;  // Esc, or the page's stop
    }
    machine.set_host(nullptr);
    page_ended(ended ? (failure.empty() ? 0 : 1) : 2, failure.c_str(), web::problem_name(problem), code);
}

}  // namespace

extern "C" {

// The page's requests. Names are DOS names on the page's drives; card: a card
// model's name (kolbrand --card), the card the program was made for if unknown.
EMSCRIPTEN_KEEPALIVE void kb_start_intro(const char* anim, const char* music, const char* voice, const char* card) {
    Request request{Request::Kind::Intro, {anim, music, voice}};
    if (const auto model = pc::card_model_named(card)) request.card = *model;
    g_request = request;
}
EMSCRIPTEN_KEEPALIVE void kb_start_play(const char* anim) { g_request = Request{Request::Kind::Play, {anim}}; }
EMSCRIPTEN_KEEPALIVE void kb_stop() {
    if (host::WebPage* page = host::WebPage::current()) page->stop();
}

// A key, by its USB HID usage (the page maps KeyboardEvent.code), with the
// modifiers as bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock, 32 the left
// Shift, 64 the right Shift, 128 Scroll Lock.
EMSCRIPTEN_KEEPALIVE void kb_key(int usage, int bits, int down) {
    host::WebPage* page = host::WebPage::current();
    if (page == nullptr) return;
    host::ShiftKeys shift;
    shift.left_shift = (bits & 32) != 0;
    shift.right_shift = (bits & 64) != 0;
    shift.ctrl = (bits & 2) != 0;
    shift.alt = (bits & 4) != 0;
    shift.caps_lock = (bits & 8) != 0;
    shift.num_lock = (bits & 16) != 0;
    shift.scroll_lock = (bits & 128) != 0;
    if (down == 0) {
        page->key_up(shift);
        return;
    }
    host::KeyModifiers m;
    m.shift = (bits & 1) != 0;
    m.ctrl = shift.ctrl;
    m.alt = shift.alt;
    m.caps_lock = shift.caps_lock;
    m.num_lock = shift.num_lock;
    page->key_down(usage, m, shift);
}

}  // extern "C"

int main() {
    EM_ASM({ KolbrandPage.ready(); });
    for (;;) {
        while (!g_request) host::WebPage::yield(20);
        const Request request = *g_request;
        g_request.reset();
        run(request);
    }
}
