/*
 * Chooses between a window and the headless front end, and turns SIGINT, SIGTERM and SIGHUP into a
 * flag that the front ends poll. The first signal only sets the flag; a second one runs the last
 * words, if there are some, and ends the process. InterruptWatch objects may overlap: the first
 * installs the handlers and the last to go puts the earlier ones back.
 */
#include "host/front_end/front_end.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "host/front_end/headless.h"
#include "host/front_end/window.h"

namespace host {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

struct sigaction g_previous_int {};
struct sigaction g_previous_term {};
struct sigaction g_previous_hup {};
int g_watches = 0;

// Called inside a signal handler, so it may use only what is allowed there.
std::atomic<void (*)()> g_last_words{nullptr};

extern "C" void on_interrupt_signal(int number) {
    if (!g_interrupted.exchange(true)) return;
    // The second one: the program is somewhere that never reaches a hook.
    if (void (*last_words)() = g_last_words.load()) last_words();
    // The signal is blocked while its handler runs, so the raised one arrives on return and takes
    // the default action, which ends the process.
    signal(number, SIG_DFL);
    raise(number);
}

bool display_named() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

InterruptWatch::InterruptWatch() {
    // A second watch must not install again: it would save our own handler as the previous one.
    if (g_watches++ > 0) return;
    g_interrupted.store(false);
    // SDL would install its own handlers when a subsystem starts (the audio device,
    // the window) and take these signals from us; its hint can be given before.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    struct sigaction action {};
    action.sa_handler = on_interrupt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
    sigaction(SIGHUP, &action, &g_previous_hup);
}

InterruptWatch::~InterruptWatch() {
    if (--g_watches > 0) return;
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    sigaction(SIGHUP, &g_previous_hup, nullptr);
}

bool InterruptWatch::interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

void InterruptWatch::set_last_words(void (*last_words)()) { g_last_words.store(last_words); }

std::unique_ptr<FrontEnd> open_front_end(const FrontEndOptions& options, std::ostream& notices) {
    if (options.kind == FrontEndKind::Headless) return std::make_unique<Headless>();
    if (!display_named()) {
        notices << options.program
                << ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running without a window\n";
        return std::make_unique<Headless>();
    }
    Error error;
    // Automatic and Window take the same path here, and both fall back to headless with a notice.
    if (auto window = Window::open(options, error)) return window;
    notices << options.program << ": " << error.what << " (" << error.reason
            << "); running without a window\n";
    return std::make_unique<Headless>();
}

}  // namespace host
