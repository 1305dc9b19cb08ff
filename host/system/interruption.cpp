/*
 * Handles SIGINT, SIGTERM and SIGHUP, and on the way out kills the noted children and removes the
 * noted temporary files. Ordinary code records both in fixed arrays of atomics, which the handler
 * reads. While an InterruptWatch exists, the first signal only sets a flag for the program to
 * poll, and a second one cleans up and ends the process. Without a watch, the first signal cleans
 * up at once and exits with 130.
 */
#include "host/system/interruption.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kExitInterrupted = 130;

// What the handler reads lives in fixed slots: it may not allocate or lock.
enum SlotState : int { kFree = 0, kBusy = 1, kNoted = 2 };

// A writer claims a slot by moving it from kFree to kBusy, fills it, and sets kNoted last. The
// handler skips every other state, so it never reads a half-written path.
struct FileSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
    char line[PATH_MAX + 256] = {};
    std::size_t line_length = 0;
};
constexpr int kFileSlots = 64;
FileSlot g_files[kFileSlots];

constexpr int kChildSlots = 16;
std::atomic<pid_t> g_children[kChildSlots];

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_watches{0};
std::atomic<bool> g_ending{false};
std::atomic<void (*)()> g_last_words{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "read from a signal handler");

bool g_permanent = false;  // end_on_signals was called: the handler stays
bool g_installed = false;
// In the order of kSignals and as long: a signal added there needs a place here.
struct sigaction g_previous[3] = {};
char g_program[64] = "kolbrand";

void say(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The end of the process: only async-signal-safe calls from here on.
void end_what_is_unfinished() {
    // All are killed before any is waited for, so that they end side by side.
    for (std::atomic<pid_t>& child : g_children) {
        if (const pid_t pid = child.load(); pid > 0) ::kill(pid, SIGKILL);
    }
    // Once they are gone, nothing writes to the files any more.
    for (std::atomic<pid_t>& child : g_children) {
        if (const pid_t pid = child.load(); pid > 0) ::waitpid(pid, nullptr, 0);
    }
    bool said = false;
    for (FileSlot& slot : g_files) {
        if (slot.state.load() != kNoted) continue;
        ::unlink(slot.path);
        say(slot.line, slot.line_length);
        said = said || slot.line_length > 0;
    }
    if (!said) {
        say(g_program, std::strlen(g_program));
        say(": interrupted\n", 14);
    }
}

extern "C" void on_end_signal(int number) {
    const bool watched = g_watches.load() > 0;
    // exchange returns the old value: the first signal finds false and returns, the next finds
    // true and goes on.
    if (watched && !g_interrupted.exchange(true)) return;
    // sa_mask holds the signals back only in the thread running the handler; another thread may
    // still get here.
    if (g_ending.exchange(true)) return;  // already ending
    end_what_is_unfinished();
    // _exit runs no atexit handlers or destructors. In the other case the raised signal stays
    // blocked until the handler returns, then its default action ends the process, so the parent
    // sees a death by signal.
    if (!watched) ::_exit(kExitInterrupted);
    // The second one: the program is somewhere that never reaches a hook.
    if (void (*last_words)() = g_last_words.load()) last_words();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void install() {
    // A second pass would save our own handler as the previous one.
    if (g_installed) return;
    g_installed = true;
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);  // one at a time
    // Without SA_RESTART, blocking calls can fail with EINTR, which is why wait_for tries again.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

void uninstall() {
    if (!g_installed || g_permanent) return;
    g_installed = false;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    // Watches may nest: only the outermost clears the flag and installs, and the last one to go
    // uninstalls.
    if (g_watches.fetch_add(1) > 0) return;
    g_interrupted.store(false);
    // SDL would install its own handlers when a subsystem starts (the audio device,
    // the window) and take these signals from us; its hint can be given before.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    install();
}

InterruptWatch::~InterruptWatch() {
    if (g_watches.fetch_sub(1) > 1) return;
    uninstall();
}

bool InterruptWatch::interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

void InterruptWatch::set_last_words(void (*last_words)()) { g_last_words.store(last_words); }

void end_on_signals(const char* program) {
    const std::size_t n = std::min(std::strlen(program), sizeof g_program - 1);
    std::memcpy(g_program, program, n);
    g_program[n] = '\0';
    g_permanent = true;
    install();
}

const char* program_name() { return g_program; }

// Blocks the signals for the calling thread only; one that arrives meanwhile stays pending until
// the destructor restores the old mask.
EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : kSignals) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

TemporaryNote::TemporaryNote(const std::filesystem::path& temporary, const std::string& line) {
    const std::string& path = temporary.native();
    if (path.size() >= PATH_MAX) return;  // too long to note: left to chance
    for (int i = 0; i < kFileSlots; ++i) {
        // Set anew for each slot, because a failed exchange overwrites it with the slot's state.
        int expected = kFree;
        if (!g_files[i].state.compare_exchange_strong(expected, kBusy)) continue;
        FileSlot& slot = g_files[i];
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.line_length = std::min(line.size(), sizeof slot.line);
        std::memcpy(slot.line, line.data(), slot.line_length);
        slot.state.store(kNoted);
        slot_ = i;
        return;
    }
}

void release_file_slot(int slot) { g_files[slot].state.store(kFree); }

// A pid of 0 or less takes no slot, so a failed spawn's -1 is not recorded; 0 marks a free slot.
ChildNote::ChildNote(pid_t pid) {
    for (int i = 0; i < kChildSlots && pid > 0; ++i) {
        pid_t expected = 0;
        if (g_children[i].compare_exchange_strong(expected, pid)) {
            slot_ = i;
            return;
        }
    }
}

void release_child_slot(int slot) { g_children[slot].store(0); }

}  // namespace host
