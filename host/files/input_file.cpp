/*
 * Tells whether a path can be read as an ordinary file, and copies an input stream into a scratch
 * file. The check looks at the file's type first and only then tries an open. The copy puts the
 * bytes already consumed ahead of what the descriptor still holds, so the result keeps the
 * stream's order.
 */
#include "host/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files/write_all.h"

namespace host {

std::string unreadable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    // Without O_NONBLOCK this open would hang if the name came to lead to a FIFO after the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

bool KeptInput::keep(std::span<const uint8_t> first, int rest, std::string& error) {
    Error failure;
    if (!file_.create_scratch(std::filesystem::temp_directory_path() / "standard-input", failure)) {
        error = failure.text();
        return false;
    }
    // Reads errno, so it has to run straight after the call that failed.
    const auto failed = [&] {
        error = std::strerror(errno);
        return false;
    };
    if (!write_all(file_.fd(), first)) return failed();
    uint8_t buffer[1 << 16];
    for (;;) {
        if (rest < 0) break;
        const ssize_t got = ::read(rest, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed();
        if (got == 0) break;
        if (!write_all(file_.fd(), {buffer, static_cast<std::size_t>(got)})) return failed();
    }
    return true;
}

}  // namespace host
