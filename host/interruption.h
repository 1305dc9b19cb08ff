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

// The name the programs' lines start with ("fli"), once end_on_signals has set it.
const char* program_name();

// A file being made under a temporary name: removed if a signal ends the process
// while the note lives, and line (if any) said for it. Used by the thread that made
// it.
class TemporaryNote {
public:
    TemporaryNote() = default;
    TemporaryNote(const std::filesystem::path& temporary, const std::string& line);
    ~TemporaryNote() { clear(); }
    TemporaryNote(TemporaryNote&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    TemporaryNote& operator=(TemporaryNote&& other) noexcept;
    TemporaryNote(const TemporaryNote&) = delete;
    TemporaryNote& operator=(const TemporaryNote&) = delete;
    void clear();

private:
    int slot_ = -1;
};

// A child process, ended (SIGKILL) and waited for if a signal ends the process
// while the note lives.
class ChildNote {
public:
    ChildNote() = default;
    explicit ChildNote(pid_t pid);
    ~ChildNote() { clear(); }
    ChildNote(ChildNote&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    ChildNote& operator=(ChildNote&& other) noexcept;
    ChildNote(const ChildNote&) = delete;
    ChildNote& operator=(const ChildNote&) = delete;
    void clear();

private:
    int slot_ = -1;
};

}  // namespace host
