/*
 * Repeats write or pwrite on what is left of a span until the kernel has taken all of it. Both
 * public functions share one loop and differ only in the call they hand it.
 */
#include "host/files/write_all.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

// Writes with write_some until all of bytes is taken.
template <typename WriteSome>
bool write_through(std::span<const uint8_t> bytes, WriteSome write_some) {
    uint64_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_some(bytes.subspan(done), done);
        // A signal came before anything was taken, so the same rest is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

bool write_all(int fd, std::span<const uint8_t> bytes) {
    return write_through(bytes, [fd](std::span<const uint8_t> rest, uint64_t) {
        return ::write(fd, rest.data(), rest.size());
    });
}

bool write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    return write_through(bytes, [fd, offset](std::span<const uint8_t> rest, uint64_t done) {
        // pwrite does not move the descriptor's position, so the bytes already done are added to
        // the offset.
        return ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(offset + done));
    });
}

}  // namespace host
