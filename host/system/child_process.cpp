#include "host/system/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace host {

Child::Child(const std::string& program, const std::vector<std::string>& args, Pipe pipe) {
    int fds[2] = {-1, -1};
    if (pipe != Pipe::none && ::pipe2(fds, O_CLOEXEC) != 0) {
        start_error_ = fmt::format("cannot make a pipe to {}: {}", program, std::strerror(errno));
        return;
    }
    const int theirs = pipe == Pipe::to_input ? fds[0] : fds[1];
    const int ours = pipe == Pipe::to_input ? fds[1] : fds[0];
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (pipe != Pipe::none) {
        posix_spawn_file_actions_adddup2(&files, theirs, pipe == Pipe::to_input ? STDIN_FILENO : STDOUT_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int result = 0;
    {
        const EndingSignalsHeld held;  // until the child is noted
        result = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
        if (result == 0) note_ = ChildNote(pid);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (pipe != Pipe::none) ::close(theirs);
    if (result != 0) {
        if (pipe != Pipe::none) ::close(ours);
        start_error_ = fmt::format("cannot start {}: {}", program, std::strerror(result));
        return;
    }
    pid_ = pid;
    pipe_ = pipe == Pipe::none ? -1 : ours;
}

Child::~Child() { stop(); }

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pipe_(std::exchange(other.pipe_, -1)),
      start_error_(std::move(other.start_error_)),
      note_(std::move(other.note_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        pipe_ = std::exchange(other.pipe_, -1);
        start_error_ = std::move(other.start_error_);
        note_ = std::move(other.note_);
    }
    return *this;
}

void Child::close_pipe() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
}

std::string Child::wait() {
    close_pipe();
    if (pid_ <= 0) return start_error_.empty() ? "not started" : start_error_;
    // Waited for without being reaped first, so that the process id the note holds
    // stays this child's until the note is gone.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    note_.clear();
    int status = 0;
    pid_t done = -1;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    const int why = errno;
    pid_ = -1;
    if (done < 0) return std::string("cannot wait for it: ") + std::strerror(why);
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? std::string() : fmt::format("exit status {}", WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return fmt::format("ended by signal {}", WTERMSIG(status));
    return "ended";
}

void Child::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void Child::stop() {
    kill();
    if (pid_ > 0 || pipe_ >= 0) wait();
}

std::string run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& out) {
    Child child(program, args, Child::Pipe::from_output);
    if (!child.started()) return child.start_error();
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(child.pipe(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, size_t(n));
    }
    return child.wait();
}

std::optional<std::string> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace host
