// What the parts of DOS share: drives, the handle table, open searches.
#pragma once

#include <array>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/dos_drives.h"

namespace pc {

constexpr uint8_t kDriveCount = 26;
constexpr uint8_t kDriveC = 2;
// The standard handles: CON in, out and error, AUX, PRN.
constexpr uint16_t kStandardHandles = 5;
// The longest path the program may pass; long names are allowed.
constexpr uint16_t kMaxPathBytes = 4096;
// Searches DOS remembers; an older one's find next reports no more files.
constexpr std::size_t kSearchesKept = 64;

struct Dos::Impl {
    explicit Impl(Machine& m);

    struct Drive {
        std::filesystem::path root;
        std::vector<std::string> cwd;  // host names below the root
        bool exact = false;            // DriveMount::exact
    };
    // A drive on host_root; an exact drive's root is where the host resolves it.
    static Drive make_drive(const std::filesystem::path& host_root, bool exact);

    // A DOS path taken apart: the drive, and the names from its root ("." dropped;
    // ".." taken as text, except on an exact drive, where it is left to the host).
    struct Parsed {
        uint8_t drive = kDriveC;
        std::vector<std::string> parts;
        bool names_directory = true;  // the last part, if any, is no file name
    };

    enum class Device : uint8_t { None, Console, Aux, Printer };

    struct OpenFile {
        bool in_use = false;
        Device device = Device::None;
        dosfs::HostFile host;
        uint8_t access = 2;  // 0 read, 1 write, 2 both
        uint32_t position = 0;
    };

    // A DOS path taken to the host.
    struct Resolved {
        uint8_t drive = kDriveC;
        std::vector<std::string> dirs;  // host names of the directories below the root
        std::string name;               // empty when the path names a directory itself
        std::filesystem::path dir;      // root / dirs
        bool exists = false;            // name is there (as a host name)
        std::filesystem::path host() const { return name.empty() ? dir : dir / name; }
    };

    struct FoundEntry {
        std::string short_name;
        dosfs::EntryInfo info;
    };

    struct Search {
        uint32_t id = 0;
        std::vector<FoundEntry> entries;
    };

    Machine& machine;
    std::array<std::optional<Drive>, kDriveCount> drives;
    uint8_t current_drive = kDriveC;
    std::vector<OpenFile> files;
    std::deque<Search> searches;
    uint32_t next_search_id = 1;
    uint64_t transfer_remainder = 0;  // bytes not yet charged
    bool arena_laid_out = false;
    int host_errno = 0;  // Dos::last_host_errno

    // Keeps the host's reason of a back end call that failed or came out short.
    void note(int e) {
        if (e != 0) host_errno = e;
    }
    DosError note(const dosfs::HostStatus& status) {
        note(status.host_errno);
        return status.error;
    }
    // A name or a folder on the way that the host's lookup did not find.
    DosError note_lookup(DosError e) {
        if (e == DosError::FileNotFound || e == DosError::PathNotFound) note(ENOENT);
        return e;
    }

    DosResult<Parsed> parse(std::string_view path) const;
    // Parses and looks up path: InvalidDrive, PathNotFound for a directory on the
    // way that is not there; a missing last name is not an error here.
    DosResult<Resolved> resolve(std::string_view path) const;
    // The directory a path names, which must exist.
    DosResult<Resolved> resolve_directory(std::string_view path) const;
    OpenFile* file(uint16_t handle);
    // The lowest free handle, or TooManyOpenFiles.
    DosResult<uint16_t> free_handle() const;
    bool is_current_directory(const std::filesystem::path& host) const;
};

}  // namespace pc
