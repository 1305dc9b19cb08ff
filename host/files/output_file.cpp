#include "host/files/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::filesystem::path& path) {
    close();
    path_ = path;
    error_ = {};
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail(errno);
    return fd_ >= 0;
}

void OutputFile::fail(int error_number) {
    if (error_.empty()) error_ = {path_.string(), std::strerror(error_number)};
}

bool OutputFile::write_all(const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0 || !ok() || bytes.empty()) return;
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (buffer_.size() >= kBlock) flush();
}

bool OutputFile::flush() {
    if (fd_ < 0 || !ok()) return ok();
    const bool written = write_all(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
    buffer_.clear();
    return written;
}

bool OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!flush() || fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool OutputFile::close() {
    if (fd_ < 0) return ok();
    flush();
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    buffer_.clear();
    return ok();
}

}  // namespace host
