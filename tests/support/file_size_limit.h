// A disk that fills up, for a test: while the object lives, no file of this process
// (or of a child started meanwhile) grows past limit bytes; a write beyond fails
// with EFBIG ("File too large") as one on a full disk fails with ENOSPC.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace test_support {

class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal would end the process; ignored, the write fails instead.
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

}  // namespace test_support
