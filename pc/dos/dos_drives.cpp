/*
 * Turns host file calls into DOS results: stat data become attributes and packed dates, names are
 * matched as DOS programs spell them, and a failed file operation comes back as a DosError beside
 * the host's errno. Listings and case-blind lookups run through Folder, which passes over whatever
 * is neither a regular file nor a directory. HostFile owns one descriptor and takes the position
 * from its caller on each read and write, so it has no offset to keep in step. A short count
 * without an error is a normal answer, at the end of a file as on a full disk.
 */
#include "pc/dos/dos_drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "pc/dos/dos_names.h"

namespace pc::dosfs {

namespace {

// The caller picks missing because ENOENT means a lost file to some calls and a lost parent
// directory to others. Errors not listed fall to AccessDenied, so a failure never maps to None.
DosError dos_error(int e, DosError missing) {
    switch (e) {
        case ENOENT: return missing;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DosError::PathNotFound;
        case EMFILE:
        case ENFILE: return DosError::TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY: return DosError::AccessDenied;
        case EXDEV: return DosError::NotSameDevice;
        default: return DosError::AccessDenied;
    }
}

// The last host call failed with e: the DOS error it comes to, and e.
HostStatus from_errno(int e, DosError missing = DosError::FileNotFound) { return {dos_error(e, missing), e}; }

// DOS dates run from 1980 to 2107.
void dos_time_date(time_t t, uint16_t& time, uint16_t& date) {
    tm local{};
    // tm_year counts from 1900, so 80 is 1980. An earlier year would make the year field negative
    // and spill into the other bits.
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    // Seven bits hold the year, so later times stick at 2107-12-31 23:59:58; the seconds field 29
    // stands for 58.
    if (local.tm_year > 80 + 127) {
        time = (23 << 11) | (59 << 5) | 29;
        date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    // Seconds are halved to fit five bits: 14:30:45 packs as 14 << 11 | 30 << 5 | 22 = 0x73D6 and
    // reads back as 14:30:44. The date 2024-03-15 packs as 44 << 9 | 3 << 5 | 15 = 0x586F.
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                 local.tm_mday);
}

// A folder read entry by entry: the regular files and directories in it, links
// followed, without a stat for entries whose type the folder itself gives.
class Folder {
public:
    // A directory that cannot be opened leaves dir_ null, and next() then reports it as empty.
    explicit Folder(const fs::path& dir) : dir_(::opendir(dir.c_str())) {}
    ~Folder() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    // The stream has one owner; a copy would close it a second time.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The next entry's name, valid until the next call; none at the end or on an
    // error.
    std::optional<std::string_view> next() {
        if (dir_ == nullptr) return std::nullopt;
        while (const dirent* entry = ::readdir(dir_)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (listed(*entry)) return name;
        }
        return std::nullopt;
    }

private:
    bool listed(const dirent& entry) const {
        if (entry.d_type == DT_REG || entry.d_type == DT_DIR) return true;
        // A link or an unknown type needs a stat to decide; pipes, sockets and devices are dropped
        // without one.
        if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
        struct stat st {};
        // Flag 0 follows the link, so a link to a file is listed and a dangling one is not.
        return ::fstatat(::dirfd(dir_), entry.d_name, &st, 0) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    }

    DIR* dir_ = nullptr;
};

}  // namespace

EntryInfo entry_info(const fs::path& path) {
    EntryInfo info;
    struct stat st {};
    // When stat fails, as it does for a dangling link, the entry stays Missing with its other
    // fields zero.
    if (::stat(path.c_str(), &st) != 0) return info;
    if (S_ISDIR(st.st_mode)) {
        info.kind = Kind::Directory;
        info.attributes = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        info.kind = Kind::File;
        info.attributes = kAttrArchive;
        // DOS keeps sizes in 32 bits, so a 5 GiB file shows as 0xFFFFFFFF rather than wrapping to
        // 1 GiB.
        info.size = st.st_size > 0xFFFF'FFFF ? 0xFFFF'FFFFu : static_cast<uint32_t>(st.st_size);
    } else if (S_ISCHR(st.st_mode)) {
        info.kind = Kind::Device;
        return info;
    } else {
        info.kind = Kind::Other;
        return info;
    }
    if ((st.st_mode & S_IWUSR) == 0) info.attributes |= kAttrReadOnly;
    const std::string name = path.filename().string();
    if (name.size() > 1 && name[0] == '.' && name != "..") info.attributes |= kAttrHidden;
    dos_time_date(st.st_mtime, info.time, info.date);
    return info;
}

std::vector<std::string> list_directory(const fs::path& dir) {
    std::vector<std::string> names;
    Folder folder(dir);
    while (const auto name = folder.next()) names.emplace_back(*name);
    // readdir gives no fixed order. Sorting gives the alias pass in find_name the same list each
    // time for the same set of names.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> exact_name(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    // An empty name would test dir itself, hence the guard. Whatever exists is accepted here, a
    // device too, though a Folder scan would skip it.
    if (name.empty() || !fs::exists(fs::status(dir / std::string(name), ec))) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> find_name(const fs::path& dir, std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (auto exact = exact_name(dir, name)) return exact;
    // The first in sorted order of those equal to it, without sorting them all.
    std::optional<std::string> first;
    Folder folder(dir);
    while (const auto candidate = folder.next()) {
        // With both "README.TXT" and "Readme.txt" there, "readme.txt" finds the former, as 'E'
        // sorts before 'e'. The name is copied because the view dies at the next call.
        if (dosname::iequal(*candidate, name) && (!first || *candidate < *first)) first = std::string(*candidate);
    }
    // The alias pass has to list and sort the whole directory, so a name without '~' stops here.
    if (first || name.find('~') == std::string_view::npos) return first;
    const std::vector<std::string> names = list_directory(dir);
    const std::vector<std::string> aliases = dosname::short_names(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Aliases stand at the same index as the names they were made from.
        if (dosname::iequal(aliases[i], name)) return names[i];
    }
    return std::nullopt;
}

HostFile::~HostFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so its destructor does not close the descriptor that moved here.
HostFile::HostFile(HostFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DosResult<HostFile> HostFile::open(const fs::path& path, uint8_t access, bool create) {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must never block the machine
    flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    if (create) flags |= O_CREAT | O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const HostStatus failed = from_errno(errno);
        return {{}, failed.error, failed.host_errno};
    }
    // From here file owns the descriptor, so the early returns below close it.
    HostFile file(fd);
    struct stat st {};
    // Regular files only, but for writing a character device is as good as a file:
    // writes to /dev/null vanish, writes to /dev/full come back short as on a full
    // disk. Nothing is ever read from a device.
    if (::fstat(fd, &st) != 0) return {{}, DosError::AccessDenied, errno};
    const bool writable_device = S_ISCHR(st.st_mode) && (create || access == 1);
    if (!S_ISREG(st.st_mode) && !writable_device) {
        // The host lets a directory be opened for reading but refuses it for writing with EISDIR;
        // giving that number here makes both cases report the same reason.
        return {{}, DosError::AccessDenied, S_ISDIR(st.st_mode) ? EISDIR : 0};
    }
    return {std::move(file), DosError::None};
}

DosResult<std::size_t> HostFile::read(uint32_t position, std::span<uint8_t> out) {
    std::size_t done = 0;
    // pread may return less than asked before the end of the file, so it is repeated until out is
    // full, the file ends or an error comes. An error after some bytes keeps those bytes and
    // passes errno along with them.
    while (done < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                  static_cast<off_t>(position) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) return {done, DosError::None, errno};
            return {0, DosError::ReadFault, errno};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {done, DosError::None};
}

DosResult<std::size_t> HostFile::write(uint32_t position, std::span<const uint8_t> in) {
    // This test also keeps the subtraction below from wrapping. At position 0x7FFFFFF0 a write of
    // 32 bytes is cut to the 15 that still fit.
    if (position >= kMaxFileSize) return {0, DosError::None};
    in = in.first(std::min<std::size_t>(in.size(), kMaxFileSize - position));
    std::size_t done = 0;
    while (done < in.size()) {
        const ssize_t n = ::pwrite(fd_, in.data() + done, in.size() - done,
                                   static_cast<off_t>(position) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // DOS programs see a full disk as a short count, so these errors count as success even
            // with nothing written; the errno still tells why.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || done > 0) {
                return {done, DosError::None, errno};
            }
            return {0, DosError::WriteFault, errno};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {done, DosError::None};
}

HostStatus HostFile::truncate(uint32_t length) {
    // Caps the length at the limit that write() keeps.
    length = std::min(length, kMaxFileSize);
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return {DosError::WriteFault, errno};
    return {};
}

DosResult<uint32_t> HostFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return {0, DosError::AccessDenied, errno};
    return {st.st_size > 0xFFFF'FFFF ? 0xFFFF'FFFFu : static_cast<uint32_t>(st.st_size),
            DosError::None};
}

HostStatus make_directory(const fs::path& path) {
    // ENOENT here means that a parent is missing, hence PathNotFound; a name already taken gives
    // AccessDenied.
    if (::mkdir(path.c_str(), 0777) != 0) return from_errno(errno, DosError::PathNotFound);
    return {};
}

HostStatus remove_directory(const fs::path& path) {
    if (::rmdir(path.c_str()) != 0) return from_errno(errno, DosError::PathNotFound);
    return {};
}

HostStatus remove_file(const fs::path& path) {
    // unlink removes a symbolic link itself, not the file it leads to.
    if (::unlink(path.c_str()) != 0) return from_errno(errno);
    return {};
}

HostStatus rename(const fs::path& from, const fs::path& to) {
    // DOS never replaces an existing name.
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL can also mean a directory moved below itself; the plain rename further down then
    // fails with it again.
    if (errno != EINVAL && errno != ENOSYS) return from_errno(errno);
#endif
    // A C library or file system without the no-replace form: check first.
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as a name in use.
    if (fs::exists(fs::symlink_status(to, ec))) return {DosError::AccessDenied, EEXIST};
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return from_errno(errno);
}

HostStatus set_read_only(const fs::path& path, bool read_only) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return from_errno(errno);
    // Keeps the permission bits and drops the file type. Setting clears all write bits but
    // clearing gives back the owner's alone: 0664 becomes 0444, then 0644. entry_info looks at the
    // owner's bit, so both agree.
    mode_t mode = st.st_mode & 07777;
    if (read_only) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    if (::chmod(path.c_str(), mode) != 0) return from_errno(errno);
    return {};
}

}  // namespace pc::dosfs
