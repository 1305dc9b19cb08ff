// The drive back end: the only part of DOS that touches host files. Names here are
// host names; DOS paths have already been taken apart by the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos.h"

namespace pc::dosfs {

namespace fs = std::filesystem;

// The largest file this DOS writes: FAT16's 2 GiB less one byte. Writes past it come
// out short, as on a full disk.
constexpr uint32_t kMaxFileSize = 0x7FFF'FFFF;

// What a back end call that returns no value did: the DOS error, and the host's
// errno behind it (0: the host gave no reason).
struct HostStatus {
    DosError error = DosError::None;
    int host_errno = 0;
    bool ok() const { return error == DosError::None; }
};

// Device: a character device, which the machine may write but never reads.
enum class Kind { Missing, File, Directory, Device, Other };

// What the directory entry of a host file says in DOS's terms.
struct EntryInfo {
    Kind kind = Kind::Missing;
    uint8_t attributes = 0;
    uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
    uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
    uint32_t size = 0;
};

// Follows symbolic links; a host name starting with a dot is hidden, a file its
// owner cannot write is read-only, other files carry the archive bit.
EntryInfo entry_info(const fs::path& path);

// The sorted names of the regular files and directories in dir (no "." or "..").
std::vector<std::string> list_directory(const fs::path& dir);

// The host name in dir that a DOS name denotes: itself when it exists, else the
// first entry equal to it without regard to case, else the entry whose 8.3 alias
// it is.
std::optional<std::string> find_name(const fs::path& dir, std::string_view name);
// The same on a drive of exact names: the name itself when it is there.
std::optional<std::string> exact_name(const fs::path& dir, std::string_view name);

// An open host file. Positions are kept by the caller.
class HostFile {
public:
    HostFile() = default;
    ~HostFile();
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // access: 0 read, 1 write, 2 both. create makes the file or cuts it to length 0.
    static DosResult<HostFile> open(const fs::path& path, uint8_t access, bool create);

    bool is_open() const { return fd_ >= 0; }
    DosResult<std::size_t> read(uint32_t position, std::span<uint8_t> out);
    // Short on a full disk; an error only when nothing could be written.
    DosResult<std::size_t> write(uint32_t position, std::span<const uint8_t> in);
    HostStatus truncate(uint32_t length);
    DosResult<uint32_t> size() const;

private:
    explicit HostFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

HostStatus make_directory(const fs::path& path);
HostStatus remove_directory(const fs::path& path);
HostStatus remove_file(const fs::path& path);
HostStatus rename(const fs::path& from, const fs::path& to);
// Only the read-only bit can be kept on a host file; the others are accepted.
HostStatus set_read_only(const fs::path& path, bool read_only);

}  // namespace pc::dosfs
