/*
 * Starts programs with posix_spawn, waits for them and can collect what they print. A process id
 * from spawn has to go to wait_for, which reaps the child and puts its end into words.
 * run_for_output joins the two with a pipe and reads to end of file before it waits, since a child
 * blocked on a full pipe would never exit.
 */
#include "host/system/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace host {

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdin_fd, int stdout_fd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The copies made by dup2 lack close-on-exec, so they stay open in the child even when the
    // originals are closed at exec.
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&files, stdin_fd, STDIN_FILENO);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&files, stdout_fd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // A child inherits the signal mask, so one started while EndingSignalsHeld blocks signals
    // would otherwise keep them blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int result =
        posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (result != 0) {
        // posix_spawn returns its error instead of setting errno, where callers look for it.
        errno = result;
        return -1;
    }
    return pid;
}

std::string wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::string("cannot wait for it: ") + std::strerror(errno);
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : fmt::format("exit status {}", WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return fmt::format("ended by signal {}", WTERMSIG(status));
    return "ended";
}

}  // namespace host

namespace host {

std::string run_for_output(const std::string& program, const std::vector<std::string>& args, std::string& out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    const pid_t pid = spawn(program, args, -1, fds[1]);
    // Saved before close can change it. The write end must be closed here, or read would never see
    // end of file.
    const int why = errno;
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return "cannot start " + program + ": " + std::strerror(why);
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, size_t(n));
    }
    ::close(fds[0]);
    return wait_for(pid);
}

}  // namespace host
