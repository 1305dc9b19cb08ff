/*
 * Builds a file under a random temporary name in the destination's folder and renames it into
 * place once it is complete. Creation either opens a stream directly, which counts as named from
 * the start, or goes through the shared temporary-file step. Committing closes first and renames
 * second; discarding closes, and unlinks what has no name yet. The descriptor and the named flag
 * carry this state: a negative descriptor means nothing to close, a set flag means nothing to
 * unlink.
 */
#include "host/files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include <fmt/format.h>

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameMax = 255;  // bytes of one name in a folder (NAME_MAX)
constexpr std::string_view kPartSuffix = ".part";
constexpr int kTries = 100;

// A name's first bytes, at most n, not cut inside a UTF-8 character.
std::string leading(const std::string& name, std::size_t n) {
    // name[n] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut moves
    // back. With n = 2, the bytes 61 C3 A9 are cut to 61, since C3 and A9 form one character.
    if (name.size() <= n) return name;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

std::string random_letters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, so no lock is needed. Should a name be drawn twice, O_EXCL makes
    // the open fail and another is tried.
    thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    std::string out(6, 'x');
    for (char& c : out) c = kLetters[random() % (sizeof kLetters - 1)];
    return out;
}

bool leads_to_stream(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// /dev/stdout, /proc/self/fd/3, /dev/null: the host's own devices and descriptors,
// beside which nothing is ever made.
bool names_a_descriptor(const fs::path& name) {
    // Compares the normalised text without following links, so /dev/stdout counts even when it
    // leads to a regular file.
    std::error_code ec;
    const std::string at = fs::absolute(name, ec).lexically_normal().string();
    return !ec && (at.starts_with("/dev/") || at.starts_with("/proc/"));
}

// Renames from to to unless a file is there by that name (EEXIST then): at once
// where the file system can, else by a second link, which is as sure.
bool rename_unless_there(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here; any other error,
    // EEXIST included, is the answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

// The source is left with no descriptor and marked as named, so its destructor neither closes nor
// unlinks what now belongs here.
NewFile::NewFile(NewFile&& other) noexcept
    : name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      stream_(other.stream_),
      named_(std::exchange(other.named_, true)),
      replaces_(other.replaces_),
      refuses_(other.refuses_),
      note_(std::move(other.note_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        discard();
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        fd_ = std::exchange(other.fd_, -1);
        stream_ = other.stream_;
        named_ = std::exchange(other.named_, true);
        replaces_ = other.replaces_;
        refuses_ = other.refuses_;
        note_ = std::move(other.note_);
    }
    return *this;
}

bool NewFile::create(const fs::path& name, Streams streams, Error& error, Existing existing) {
    discard();
    name_ = name;
    temporary_.clear();
    stream_ = false;
    named_ = false;
    refuses_ = existing == Existing::refused;
    const auto fail = [&](int e) {
        error = {name.string(), std::strerror(e)};
        return false;
    };
    if (name == kStandardOutput) {
        // A descriptor of its own, so that closing it leaves standard output open.
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            error = {"standard output", std::strerror(errno)};
            return false;
        }
        stream_ = true;
        named_ = true;
        return true;
    }
    struct stat there {};
    // lstat sees a link itself, so a dangling link counts as existing; stat then tells whether it
    // leads anywhere.
    const bool exists = ::lstat(name.c_str(), &there) == 0;
    struct stat target {};
    const bool leads = exists && ::stat(name.c_str(), &target) == 0;
    if (exists && (S_ISDIR(there.st_mode) || (leads && S_ISDIR(target.st_mode)))) return fail(EISDIR);
    const bool stream = leads && (leads_to_stream(target) || names_a_descriptor(name));
    if (exists && refuses_ && !stream) {
        error = {name.string(), kExists};
        return false;
    }
    if (streams == Streams::written && stream) {
        // A regular file is reached here through a descriptor path, such as /dev/stdout under
        // redirection, and is emptied first.
        fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(target.st_mode) ? O_TRUNC : 0));
        if (fd_ < 0) return fail(errno);
        stream_ = true;
        named_ = true;
        return true;
    }
    replaces_ = exists;
    return make_beside(name, false, error);
}

bool NewFile::create_scratch(const fs::path& name, Error& error) {
    discard();
    name_ = name;
    stream_ = false;
    replaces_ = false;
    return make_beside(name, true, error);
}

bool NewFile::can_make(const fs::path& name, Error& error) {
    NewFile probe;
    return probe.create_scratch(name, error);
}

bool NewFile::make_beside(const fs::path& name, bool scratch, Error& error) {
    const auto fail = [&](int e) {
        error = {name.string(), std::strerror(e)};
        return false;
    };
    const std::string leaf = name.filename().string();
    if (leaf.empty()) return fail(EISDIR);
    const fs::path folder = name.parent_path().empty() ? fs::path(".") : name.parent_path();
    // 255 - 1 - 6 - 5 leaves 243 bytes for the name; the dot, six letters and ".part" bring it
    // back to 255.
    const std::string stem = leading(leaf, kNameMax - 1 - 6 - kPartSuffix.size());
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const fs::path candidate = folder / fmt::format("{}.{}{}", stem, random_letters(), kPartSuffix);
        const std::string line = scratch ? std::string() : fmt::format("{}: interrupted: {}\n", program_name(), not_made());
        const EndingSignalsHeld held;  // until the file is noted
        // The umask decides, as for any file the user makes.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = candidate;
            named_ = false;
            note_ = TemporaryNote(temporary_, line);
            return true;
        }
        // Only a taken name is worth another draw; a missing folder or a denied permission would
        // fail the same way again.
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

bool NewFile::name_now(Error& error) {
    if (named_) return fd_ >= 0 || stream_;
    if (!(refuses_ ? rename_unless_there(temporary_, name_) : ::rename(temporary_.c_str(), name_.c_str()) == 0)) {
        error = {name_.string(), errno == EEXIST ? kExists : std::strerror(errno)};
        discard();
        return false;
    }
    named_ = true;
    note_.clear();
    return true;
}

bool NewFile::close(Error& error) {
    if (fd_ < 0) return true;
    // The descriptor is forgotten whatever close returns, as Linux releases it even on EINTR;
    // closing it again could hit a number already reused.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        error = {name_.string(), std::strerror(errno)};
        return false;
    }
    return true;
}

bool NewFile::commit(Error& error) {
    // Write errors can surface as late as close, so the rename waits for it.
    if (!close(error)) {
        discard();
        return false;
    }
    return name_now(error);
}

void NewFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The unlink comes before the note is cleared, so a signal in between still finds the file
    // noted.
    if (!named_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    named_ = true;
    note_.clear();
}

// Asks for the current offset without moving it; on a pipe this fails with ESPIPE.
bool NewFile::can_seek() const { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0; }

std::string NewFile::not_made() const {
    const std::string name = name_.string();
    return replaces_ ? fmt::format("{} is not made; the {} that was there is kept", name, name)
                     : fmt::format("{} is not made", name);
}

}  // namespace host
