// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a kill, the terminal closed), and what a
// signal that ends the process leaves behind: nothing half made.
//
// While an InterruptWatch lives, the first signal only sets a flag, which the front
// ends (and the recorder, and sbplay) turn into the end of the run at their next
// hook; a second one ends the process. Without a watch, once end_on_signals has been
// called, the first one ends it. Ending it, the handler ends the children noted
// here, removes the files being made under a temporary name that are noted here,
// says on standard error what was not made (or that the program was interrupted),
// and exits with 130 (under a watch: by the signal, as before).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace host {

class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Whether a signal has arrived since the watch began.
    static bool interrupted();
    // Run from the signal handler just before a second signal ends the process, so
    // it may only make async-signal-safe calls (restoring the terminal, say).
    static void set_last_words(void (*last_words)());
};

// From now on a signal that nothing watches ends the process as above; program
// names its lines. Call once, early in main.
void end_on_signals(const char* program);

// SIGINT, SIGTERM and SIGHUP wait while it lives, on this thread: between making a
// file or a child and noting it, so that a signal that comes meanwhile still finds
// it noted.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

// The name the programs' lines start with ("fli"), once end_on_signals has set it.
const char* program_name();

// A slot of the handler's tables, held while the object lives and given back by
// release. Moved, it moves with the object.
template <void (*release)(int)>
class HeldSlot {
public:
    HeldSlot() = default;
    ~HeldSlot() { clear(); }
    HeldSlot(HeldSlot&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    HeldSlot& operator=(HeldSlot&& other) noexcept {
        if (this != &other) {
            clear();
            slot_ = other.slot_;
            other.slot_ = -1;
        }
        return *this;
    }
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;
    void clear() {
        if (slot_ >= 0) release(slot_);
        slot_ = -1;
    }

protected:
    int slot_ = -1;
};

void release_file_slot(int slot);
void release_child_slot(int slot);

// A file being made under a temporary name: removed if a signal ends the process
// while the note lives, and line (if any) said for it.
class TemporaryNote : public HeldSlot<release_file_slot> {
public:
    TemporaryNote() = default;
    TemporaryNote(const std::filesystem::path& temporary, const std::string& line);
};

// A child process, ended (SIGKILL) and waited for if a signal ends the process
// while the note lives.
class ChildNote : public HeldSlot<release_child_slot> {
public:
    ChildNote() = default;
    explicit ChildNote(pid_t pid);
};

}  // namespace host
