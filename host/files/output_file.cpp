/*
 * Collects written bytes in memory and passes them on to a file that is made under a temporary
 * name. Writes gather until a block is full; positioned writes and closing flush first. The first
 * error sticks: later writes are dropped, and closing discards instead of committing.
 */
#include "host/files/output_file.h"

#include <cerrno>
#include <cstring>

#include "host/files/write_all.h"

namespace host {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

OutputFile::~OutputFile() {
    // A named file stays, so its buffered tail must still go out; an unnamed one is dropped.
    if (file_.has_name()) {
        close();
    } else {
        discard();
    }
}

bool OutputFile::open(const std::filesystem::path& path, Naming naming, NewFile::Streams streams,
                      NewFile::Existing existing) {
    discard();
    error_ = {};
    if (!file_.create(path, streams, error_, existing)) return false;
    if (naming == Naming::at_once && !file_.name_now(error_)) return false;
    return true;
}

void OutputFile::fail(int error_number) {
    if (error_.empty()) error_ = {file_.name().string(), std::strerror(error_number)};
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    if (!is_open() || !ok() || bytes.empty()) return;
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The whole buffer goes out, not just one block: 65,000 bytes plus 1,000 are written as
    // 66,000.
    if (buffer_.size() >= kBlock) flush();
}

bool OutputFile::flush() {
    if (!is_open() || !ok()) return ok();
    const bool written = write_all(file_.fd(), {reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size()});
    if (!written) fail(errno);
    buffer_.clear();
    return written;
}

bool OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    // Flushing first puts buffered bytes that the offset may cover into the file.
    if (!flush() || !is_open()) return false;
    if (write_all_at(file_.fd(), bytes, offset)) return true;
    fail(errno);
    return false;
}

bool OutputFile::close() {
    if (!is_open()) return ok();
    flush();
    if (!ok()) {
        file_.discard();
        return false;
    }
    Error error;
    if (!file_.commit(error) && error_.empty()) error_ = error;
    buffer_.clear();
    return ok();
}

void OutputFile::discard() {
    file_.discard();
    buffer_.clear();
}

}  // namespace host
