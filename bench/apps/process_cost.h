// What one run of a program costs as a whole process with its start-up: wall time,
// CPU time (user + system, all its threads) and its largest resident set.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace benchsupport {

struct Cost {
    bool ok = false;
    double cpu = 0;     // seconds
    double wall = 0;    // seconds
    long max_rss = 0;   // KiB
};

// A program started from here begins with this process's largest resident set as its
// own (the kernel counts the parent's pages it was spawned from), so what a
// benchmark makes in memory it makes in a child of its own: true when make did.
template <class Make>
bool made_in_child(Make make) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(make() ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline Cost run_cost(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = testproc::start(argv, {}, out, "/dev/null");
    if (pid <= 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    const auto end = std::chrono::steady_clock::now();
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    Cost cost;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.wall = std::chrono::duration<double>(end - start).count();
    cost.max_rss = usage.ru_maxrss;
    return cost;
}

// The run of median wall time (by: &Cost::wall) or CPU time (&Cost::cpu) of runs,
// after one that warms the caches; not ok when any failed.
inline Cost median_cost(const std::vector<std::string>& argv, int runs, double Cost::*by = &Cost::wall) {
    run_cost(argv);
    std::vector<Cost> costs;
    for (int r = 0; r < runs; ++r) {
        costs.push_back(run_cost(argv));
        if (!costs.back().ok) return {};
    }
    std::sort(costs.begin(), costs.end(), [by](const Cost& a, const Cost& b) { return a.*by < b.*by; });
    return costs[costs.size() / 2];
}

}  // namespace benchsupport
