/*
 * Children run here in two ways: start uses posix_spawn with output sent to files, and
 * run_on_terminal uses forkpty and reads the terminal itself. Both build the argument and
 * environment arrays in Exec, resolve the program with find_program, and get their status number
 * from decode_status. start leaves its child unreaped, so its caller must wait for it: run does so
 * without a time limit, other callers can use wait_for.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>


#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace testproc {

namespace {

// An inherited entry goes when either list names it, and set_env is appended last. With PATH=/a
// inherited and PATH=/b in set_env the child gets PATH=/b alone, and a name in both lists ends up
// set.
std::vector<std::string> child_environment(const Options& o) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& u : o.unset_env) drop = drop || u == name;
        for (const auto& s : o.set_env) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), o.set_env.begin(), o.set_env.end());
    return env;
}

// argv and the child's environment as the exec calls take them.
struct Exec {
    // argp and envp point into the strings of args and env, so those vectors must not change
    // afterwards, and a copied Exec would still point at the strings of the first. The closing
    // null pointers mark the ends for exec.
    Exec(const std::vector<std::string>& argv, const Options& o) : args(argv), env(child_environment(o)) {
        for (std::string& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argp;
    std::vector<char*> envp;
};

// A child ended by SIGTERM (15) gives 143, the same number as one that exits with 143.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/a:/b" start goes 0, 3, 6 and the loop ends, as 6 is past the size of 5; min turns "no
    // more colons" into the end of the string.
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

std::string read_file(const std::string& path) {
    return test_support::read_text(path);
}

pid_t start(const std::vector<std::string>& argv, const Options& o, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, o.input.empty() ? "/dev/null" : o.input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Exec exec(argv, o);
    // A child starts with the default signal actions, whatever the test set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigemptyset(&all);
    sigaddset(&all, SIGINT);
    sigaddset(&all, SIGTERM);
    sigaddset(&all, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A blocked signal stays blocked across exec, so without an empty mask the child could inherit
    // a blocked SIGTERM from the calling thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // The signal set and the mask take effect only when their flags are set here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string program = find_program(argv.at(0));
    pid_t pid = -1;
    // The limit object lives just across the spawn: made once everything else is ready, gone
    // before the function returns.
    std::optional<test_support::FileSizeLimit> disk;
    if (o.file_size_limit > 0) disk.emplace(o.file_size_limit);
    // posix_spawn returns its error number instead of setting errno, so 0 alone means that pid is
    // valid.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, exec.argp.data(), exec.envp.data());
    disk.reset();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        // Checked before the deadline, so a timeout of 0 still collects a child that has already
        // ended. After a timeout the child is neither killed nor reaped.
        if (done == pid) return decode_status(raw);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Result run(const std::vector<std::string>& argv, const Options& options) {
    const test_support::TempDir temp("testproc");
    const std::string out = (temp / "out").string();
    const std::string err = (temp / "err").string();
    Result r;
    const pid_t pid = start(argv, options, out, err);
    // When the start failed there is nothing to wait for, and status keeps its -1.
    if (pid > 0) {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        r.status = decode_status(raw);
    }
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

Result run_on_terminal(const std::vector<std::string>& argv, const Options& options) {
    Exec exec(argv, options);
    const std::string program = find_program(argv.at(0));
    Result r;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
        // Everything that allocates was done before the fork; the child only calls execve, and
        // _exit skips the exit handlers and buffers copied from the parent.
        execve(program.c_str(), exec.argp.data(), exec.envp.data());
        _exit(127);
    }
    char buffer[4096];
    // Reading to the end comes before waiting: a child with more output than the terminal holds
    // would block on its write and never exit.
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            r.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO once the child has gone
        }
    }
    close(terminal);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    r.status = decode_status(raw);
    return r;
}

void with_yes(std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "convert" || args[0] == "encode" || args[0] == "frames")) {
        // The flag goes right after the command: convert a b becomes convert -y a b. A second call
        // would insert it again.
        args.insert(args.begin() + 1, "-y");
    }
}

}  // namespace testproc
