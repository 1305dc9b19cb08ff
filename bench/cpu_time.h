// The CPU time of the calling thread: what a busy host takes from the others does
// not count against what a benchmark measures.
#pragma once

#include <time.h>

namespace benchsupport {

inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace benchsupport
