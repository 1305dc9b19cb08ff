// Drives, paths and directories.
#include <algorithm>
#include <system_error>

#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/dos_names.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// Maps DOS paths onto host directories and holds the current directory of each drive. resolve does
// the central work in two passes: it first reduces the path to plain components as text, then
// looks them up one by one on the host from the drive's root. Its result carries the host
// directory, the same place as components on the drive, and a last name that may not exist. The
// directory calls act on that result, and change_directory saves the components as the drive's
// cwd, which the next relative path is read against.
bool separator(char c) { return c == '\\' || c == '/'; }

// The components of an absolute host path, for expressing it on drive C:.
std::vector<std::string> host_components(const fs::path& p) {
    std::vector<std::string> out;
    for (const fs::path& part : p.lexically_normal().relative_path()) {
        const std::string s = part.string();
        // A path that ends in a slash yields an empty last component, which is no directory name.
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// The result is a zero-based index into drives, so C: is 2; a character that is not a letter gives
// nothing.
std::optional<uint8_t> drive_number(char letter) {
    const char u = dosname::fold(letter);
    if (u < 'A' || u > 'Z') return std::nullopt;
    return static_cast<uint8_t>(u - 'A');
}

}  // namespace

Dos::Impl::Impl(Machine& m) : machine(m) {
    drives[kDriveC] = Drive{"/", {}};
    for (const DriveMount& mount : m.config().drives) {
        if (const auto d = drive_number(mount.letter)) {
            std::error_code ec;
            fs::path root = fs::absolute(mount.host_root, ec);
            // When absolute fails its result is of no use, so the root stays as configured.
            if (ec) root = mount.host_root;
            drives[*d] = Drive{root.lexically_normal(), {}};
        }
    }
    // The host's current directory, as a path on C: (at C:'s root when C: was
    // mounted somewhere that does not hold it).
    std::error_code ec;
    fs::path cwd = m.config().current_directory ? fs::absolute(*m.config().current_directory, ec)
                                                : fs::current_path(ec);
    if (!ec) {
        // Purely textual: for a root of /data and a current directory of /data/work this is
        // "work"; a directory outside the root gives a path starting with "..", and C: then stays
        // at its root.
        const fs::path below = cwd.lexically_normal().lexically_relative(drives[kDriveC]->root);
        if (!below.empty() && *below.begin() != "..") {
            drives[kDriveC]->cwd = host_components(fs::path("/") / below);
        }
    }

    // At least the standard handles must fit, as they are filled below without a size check; a
    // setting of 0 therefore still gives kStandardHandles entries.
    const std::size_t count =
        std::clamp<std::size_t>(m.config().max_open_files, kStandardHandles, 255);
    files.resize(count);
    // Indexed by handle number: 0 to 2 are the console, 3 the auxiliary device and 4 the printer.
    const Device standard[kStandardHandles] = {Device::Console, Device::Console, Device::Console,
                                               Device::Aux, Device::Printer};
    for (uint16_t h = 0; h < kStandardHandles; ++h) {
        files[h].in_use = true;
        files[h].device = standard[h];
    }
}

// Succeeds even if the last name is not there, leaving exists unset, so that callers can create
// it. A component before it that is missing or is no directory gives PathNotFound.
DosResult<Dos::Impl::Resolved> Dos::Impl::resolve(std::string_view path) const {
    Resolved r;
    r.drive = current_drive;
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return {r, DosError::PathNotFound};
    }
    if (path.size() >= 2 && path[1] == ':') {
        const auto d = drive_number(path[0]);
        if (!d) return {r, DosError::InvalidDrive};
        r.drive = *d;
        path.remove_prefix(2);
    }
    if (!drives[r.drive]) return {r, DosError::InvalidDrive};
    const Drive& drive = *drives[r.drive];

    // DOS makes the path canonical as text first: "." and ".." never reach the
    // disk, and ".." at the root stays there, so nothing leaves the drive's root.
    std::vector<std::string> parts;
    const bool absolute = !path.empty() && separator(path.front());
    // This holds with a drive letter too: "D:FILE" is read against D:'s own cwd.
    if (!absolute) parts = drive.cwd;
    // Starts true because a bare "D:" has no components and means that drive's current directory.
    bool names_directory = true;
    std::size_t i = 0;
    // With the cwd [GAMES], "..\TOOLS\A.TXT" first drops GAMES, then appends TOOLS and A.TXT. The
    // last component was a plain name, so A.TXT becomes r.name and only TOOLS is walked as a
    // directory.
    while (i < path.size()) {
        while (i < path.size() && separator(path[i])) ++i;
        if (i == path.size()) {
            names_directory = true;
            break;
        }
        std::size_t end = i;
        while (end < path.size() && !separator(path[end])) ++end;
        const std::string_view part = path.substr(i, end - i);
        i = end;
        if (part == ".") {
            names_directory = true;
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            names_directory = true;
        } else {
            parts.emplace_back(part);
            names_directory = false;
        }
    }

    // False only right after a component was appended, so parts is not empty here.
    if (!names_directory) {
        r.name = std::move(parts.back());
        parts.pop_back();
    }
    r.dir = drive.root;
    for (const std::string& part : parts) {
        const auto found = dosfs::find_name(r.dir, part);
        if (!found || dosfs::entry_info(r.dir / *found).kind != dosfs::Kind::Directory) {
            return {r, DosError::PathNotFound};
        }
        // The name as found on the host goes into both dir and dirs, which keeps them describing
        // the same place.
        r.dir /= *found;
        r.dirs.push_back(*found);
    }
    if (!r.name.empty()) {
        if (const auto found = dosfs::find_name(r.dir, r.name)) {
            r.name = *found;
            r.exists = true;
        }
    } else {
        r.exists = true;
    }
    return {std::move(r), DosError::None};
}

// Moves the last name into dir and dirs, so a successful result has an empty name and dir is the
// directory itself.
DosResult<Dos::Impl::Resolved> Dos::Impl::resolve_directory(std::string_view path) const {
    auto r = resolve(path);
    if (!r.ok()) return r;
    if (r.value.name.empty()) return r;
    if (!r.value.exists || dosfs::entry_info(r.value.host()).kind != dosfs::Kind::Directory) {
        return {std::move(r.value), DosError::PathNotFound};
    }
    r.value.dir /= r.value.name;
    r.value.dirs.push_back(std::move(r.value.name));
    // The string was moved from, so its content is unspecified until it is cleared.
    r.value.name.clear();
    return r;
}

bool Dos::Impl::is_current_directory(const fs::path& host) const {
    for (const auto& drive : drives) {
        if (!drive) continue;
        fs::path cwd = drive->root;
        for (const std::string& part : drive->cwd) cwd /= part;
        std::error_code ec;
        // The plain comparison comes first; equivalent then catches the same directory reached by
        // another path, and returns false on an error.
        if (cwd == host || fs::equivalent(cwd, host, ec)) return true;
    }
    return false;
}

void Dos::mount(char letter, const fs::path& host_root) {
    const auto d = drive_number(letter);
    if (!d) return;
    std::error_code ec;
    fs::path root = fs::absolute(host_root, ec);
    if (ec) root = host_root;
    // Replaces the whole Drive, so its current directory goes back to the root.
    impl_->drives[*d] = Impl::Drive{root.lexically_normal(), {}};
}

std::optional<fs::path> Dos::host_path(std::string_view path) const {
    const auto r = impl_->resolve(path);
    if (r.ok()) return r.value.host();
    if (r.error == DosError::InvalidDrive) return std::nullopt;
    // A directory on the way is missing: the names as given.
    std::string_view rest = path;
    uint8_t drive = impl_->current_drive;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = *drive_number(rest[0]);
        rest.remove_prefix(2);
    }
    const auto& d = *impl_->drives[drive];
    fs::path host = d.root;
    std::vector<std::string> parts;
    if (rest.empty() || !separator(rest.front())) parts = d.cwd;
    std::string part;
    // Ends one component. Doubled separators give an empty part, which is ignored, and ".." with
    // nothing left to drop stays at the root.
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : rest) {
        if (separator(c)) {
            flush();
        } else {
            part.push_back(c);
        }
    }
    // The last component has no separator after it, so the loop has not stored it yet.
    flush();
    for (const std::string& p : parts) host /= p;
    return host;
}

uint8_t Dos::current_drive() const { return impl_->current_drive; }

uint8_t Dos::drive_count() const {
    uint8_t last = 0;
    for (uint8_t d = 0; d < kDriveCount; ++d) {
        if (impl_->drives[d]) last = d;
    }
    // Gaps count as well: if F: (5) is the highest mounted drive, the result is 6.
    return std::max<uint8_t>(5, static_cast<uint8_t>(last + 1));  // LASTDRIVE=E at least
}

uint8_t Dos::select_drive(uint8_t drive) {
    charge();
    // A drive that is not mounted is ignored without an error; the count returned is the same.
    if (drive < kDriveCount && impl_->drives[drive]) impl_->current_drive = drive;
    return drive_count();
}

DosResult<std::string> Dos::current_directory(uint8_t drive) {
    charge();
    // 0 stands for the current drive and 1 for A:. The text returned has no leading backslash, so
    // a root directory is an empty string.
    const uint8_t d = drive == 0 ? impl_->current_drive : static_cast<uint8_t>(drive - 1);
    if (d >= kDriveCount || !impl_->drives[d]) return {{}, DosError::InvalidDrive};
    std::string out;
    for (const std::string& part : impl_->drives[d]->cwd) {
        if (!out.empty()) out.push_back('\\');
        out += part;
    }
    return {std::move(out), DosError::None};
}

DosError Dos::change_directory(std::string_view path) {
    charge();
    auto r = impl_->resolve_directory(path);
    if (!r.ok()) return r.error;
    // Affects the drive named in the path and leaves the current drive alone; a failed call keeps
    // the old cwd.
    impl_->drives[r.value.drive]->cwd = std::move(r.value.dirs);
    return DosError::None;
}

DosError Dos::make_directory(std::string_view path) {
    charge();
    const auto r = impl_->resolve(path);
    if (!r.ok()) return r.error;
    // An empty name means that the path led to a directory that is already there.
    if (r.value.name.empty() || r.value.exists) return DosError::AccessDenied;
    return dosfs::make_directory(r.value.host());
}

DosError Dos::remove_directory(std::string_view path) {
    charge();
    const auto r = impl_->resolve(path);
    if (!r.ok()) return r.error;
    if (r.value.name.empty()) {
        // The root, or a directory named through "." or "..": DOS will not.
        return r.value.dirs.empty() ? DosError::AccessDenied : DosError::RemoveCurrentDirectory;
    }
    if (!r.value.exists || dosfs::entry_info(r.value.host()).kind != dosfs::Kind::Directory) {
        return DosError::PathNotFound;
    }
    // Covers the current directories of all mounted drives, not just the one in the path.
    if (impl_->is_current_directory(r.value.host())) return DosError::RemoveCurrentDirectory;
    return dosfs::remove_directory(r.value.host());
}

}  // namespace pc
