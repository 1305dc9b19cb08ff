// Running a program as a subprocess for tests: its exit status and what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testproc {

struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct Options {
    Options(std::vector<std::string> set = {}, std::vector<std::string> unset = {})
        : set_env(std::move(set)), unset_env(std::move(unset)) {}

    std::vector<std::string> set_env;    // NAME=VALUE
    std::vector<std::string> unset_env;  // NAME
    // The most bytes a file of the child may grow to (its writes beyond fail with
    // EFBIG, as on a full disk); 0: no bound.
    uint64_t file_size_limit = 0;
    // What the child reads as standard input; /dev/null when empty.
    std::string input;
};

// Runs argv[0] (a path, or a name looked up in PATH) to its end.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Starts argv and returns at once; its output goes to the files out and err. The
// child inherits every descriptor opened without close-on-exec.
pid_t start(const std::vector<std::string>& argv, const Options& options, const std::string& out,
            const std::string& err);
// Waits for pid to end: its status as in Result, or -1 after timeout_ms.
int wait_for(pid_t pid, int timeout_ms);

// Runs argv on a terminal of its own (a pseudo-terminal) to its end: what it wrote
// there, standard output and error together, as the terminal got it, in out.
Result run_on_terminal(const std::vector<std::string>& argv, const Options& options = {});

// Where name is found in PATH, or "" when it is not.
std::string find_program(const std::string& name);

std::string read_file(const std::string& path);

// fli's arguments with -y after a command that writes (convert, encode, frames), for
// tests that write their outputs more than once.
void with_yes(std::vector<std::string>& args);

}  // namespace testproc
