// Other programs (ffmpeg, ffprobe) run as children: no shell, in a process group of
// their own, with pipes for what they read or write.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// Starts program with args in a process group of its own, so that the terminal's
// Ctrl-C reaches this process alone, which then ends the child itself. stdin_fd and
// stdout_fd, when not -1, become its standard input and output. The process id, or
// -1 (errno).
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdin_fd,
            int stdout_fd = -1);

// How a child ended, in words; empty when it exited with 0.
std::string wait_for(pid_t pid);

}  // namespace host

namespace host {

// Runs program with args to its end, its standard output into out: empty when it
// ended well, else why not.
std::string run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& out);

}  // namespace host
