// Other programs (ffmpeg, ffprobe) run as children: no shell, in a process group of
// their own (so that the terminal's Ctrl-C reaches this process alone, which then
// ends the child itself), with a pipe to what they read or from what they write.
// A signal that ends this process ends them first (host/interruption.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/system/interruption.h"

namespace host {

class Child {
public:
    // The pipe between us: to its standard input, from its standard output, or none.
    enum class Pipe { none, to_input, from_output };

    Child() = default;
    // Starts program (a path) with args; started() is false, with start_error()
    // naming the program and the host's reason, when it cannot.
    Child(const std::string& program, const std::vector<std::string>& args, Pipe pipe = Pipe::none);
    // A child still running is ended (SIGKILL) and waited for.
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& start_error() const { return start_error_; }
    // Our end of the pipe; -1 when there is none (or no more).
    int pipe() const { return pipe_; }
    void close_pipe();
    // Closes our end of the pipe and waits for the child's end: empty when it
    // exited with 0, else how it ended ("exit status 1").
    std::string wait();
    // Ends the child at once (its pipe then fails at our end); wait() reaps it.
    void kill();
    // Ends the child at once and waits for it.
    void stop();

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::string start_error_;
    ChildNote note_;
};

// Runs program with args to its end, its standard output into out: empty when it
// ended well, else why not.
std::string run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& out);

// Where name is found in PATH as an executable, if anywhere.
std::optional<std::string> find_program(const char* name);

}  // namespace host
