// Drives, paths and directories.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "pc/dos/dos.h"
#include "pc/dos/dos_host_names.h"
#include "pc/dos/dos_internal.h"
#include "pc/dos/dos_names.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// Turns DOS paths into host paths and keeps each drive's current directory. parse splits the text
// into a drive and components, starting from that drive's cwd unless the path begins with a
// separator. resolve walks the components on the host from the drive's root and gives the host
// directory, its components on the drive, and a last name that need not exist yet. The directory
// calls build on that result, and change_directory stores the components as the cwd from which
// later relative paths start. An exact drive follows links and ".." as the host does; on the
// others ".." is settled as text.
bool separator(char c) { return c == '\\' || c == '/'; }

// The components of an absolute host path, for expressing it on drive C:.
std::vector<std::string> host_components(const fs::path& p) {
    std::vector<std::string> out;
    // Normalising settles ".." as text first, so /a/b/../c gives a and c; a trailing slash shows
    // up as an empty last component, skipped below.
    for (const fs::path& part : p.lexically_normal().relative_path()) {
        const std::string s = part.string();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// Gives a zero-based index into drives, 2 for 'C' or 'c'.
std::optional<uint8_t> drive_number(char letter) {
    const char u = dosname::fold(letter);
    if (u < 'A' || u > 'Z') return std::nullopt;
    return static_cast<uint8_t>(u - 'A');
}

}  // namespace

// The new Drive has an empty cwd, so mounting over a letter also puts that drive back at its root.
// Without exact the root is only normalised as text and need not exist.
Dos::Impl::Drive Dos::Impl::make_drive(const fs::path& host_root, bool exact) {
    std::error_code ec;
    fs::path root = fs::absolute(host_root, ec);
    if (ec) root = host_root;
    if (!exact) return Drive{root.lexically_normal(), {}, false};
    // As the host resolves it, links and ".." in their order; a folder that is not
    // there stays as it was given, so that nothing is found in it.
    fs::path real = fs::canonical(root, ec);
    return Drive{ec ? root : real, {}, true};
}

Dos::Impl::Impl(Machine& m) : machine(m) {
    // C: is set before the configured mounts, which can replace it but not remove it, so the code
    // below dereferences it without a test.
    drives[kDriveC] = Drive{"/", {}};
    for (const DriveMount& mount : m.config().drives) {
        if (const auto d = drive_number(mount.letter)) drives[*d] = make_drive(mount.host_root, mount.exact);
    }
    // The host's current directory, as a path on C: (at C:'s root when C: was
    // mounted somewhere that does not hold it).
    std::error_code ec;
    fs::path cwd = m.config().current_directory ? fs::absolute(*m.config().current_directory, ec)
                                                : fs::current_path(ec);
    // The comparison below is purely textual and an exact root has its links resolved, so the
    // current directory needs the same. If that fails, ec stays set and C: starts at its root.
    if (!ec && drives[kDriveC]->exact) {
        const fs::path real = fs::canonical(cwd, ec);
        if (!ec) cwd = real;
    }
    if (!ec) {
        // With C: at /srv/dos, /srv/dos/games/x gives the cwd [games, x], while /srv/other gives
        // ../other and is refused. The root itself gives ".", which host_components drops.
        const fs::path below = cwd.lexically_normal().lexically_relative(drives[kDriveC]->root);
        if (!below.empty() && *below.begin() != "..") {
            drives[kDriveC]->cwd = host_components(fs::path("/") / below);
        }
    }

    // The lower bound matters because the loop below fills the standard handles without checking
    // the size.
    const std::size_t count =
        std::clamp<std::size_t>(m.config().max_open_files, kStandardHandles, 255);
    files.resize(count);
    const Device standard[kStandardHandles] = {Device::Console, Device::Console, Device::Console,
                                               Device::Aux, Device::Printer};
    for (uint16_t h = 0; h < kStandardHandles; ++h) {
        files[h].in_use = true;
        files[h].device = standard[h];
    }
}

DosResult<Dos::Impl::Parsed> Dos::Impl::parse(std::string_view path) const {
    Parsed p;
    p.drive = current_drive;
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return {p, DosError::PathNotFound};
    }
    if (path.size() >= 2 && path[1] == ':') {
        const auto d = drive_number(path[0]);
        if (!d) return {p, DosError::InvalidDrive};
        p.drive = *d;
        path.remove_prefix(2);
    }
    if (!drives[p.drive]) return {p, DosError::InvalidDrive};
    const Drive& drive = *drives[p.drive];

    const bool absolute = !path.empty() && separator(path.front());
    // A drive letter does not make a path absolute: "D:FILE" starts from D:'s own cwd, "D:\FILE"
    // from its root.
    if (!absolute) p.parts = drive.cwd;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && separator(path[i])) ++i;
        if (i == path.size()) {
            p.names_directory = true;
            break;
        }
        std::size_t end = i;
        while (end < path.size() && !separator(path[end])) ++end;
        const std::string_view part = path.substr(i, end - i);
        i = end;
        // Set anew for each component, so the last one decides: "A\.." names a directory, "..\A"
        // does not.
        p.names_directory = part == "." || part == "..";
        if (part == ".") continue;
        // DOS makes the path canonical as text first: ".." never reaches the disk,
        // and at the root it stays there, so nothing leaves the drive's root.
        if (part == ".." && !drive.exact) {
            if (!p.parts.empty()) p.parts.pop_back();
            continue;
        }
        // On an exact drive ".." is kept as a component, because its meaning depends on where the
        // links before it lead, which only resolve finds out.
        p.parts.emplace_back(part);
    }
    return {std::move(p), DosError::None};
}

// A missing last name is not an error and only leaves exists unset, which make_directory relies
// on; a missing directory on the way is PathNotFound.
DosResult<Dos::Impl::Resolved> Dos::Impl::resolve(std::string_view path) const {
    auto parsed = parse(path);
    Resolved r;
    r.drive = parsed.value.drive;
    if (!parsed.ok()) return {r, parsed.error};
    std::vector<std::string>& parts = parsed.value.parts;
    const Drive& drive = *drives[r.drive];
    if (!parsed.value.names_directory) {
        r.name = std::move(parts.back());
        parts.pop_back();
    }
    r.dir = drive.root;
    for (const std::string& part : parts) {
        if (drive.exact) {
            // The host's reading: each folder where its links lead, ".." the parent
            // of that, and never above the drive's root.
            if (part == "..") {
                // dir and dirs shrink together; empty dirs means the drive's root, where ".." has
                // no effect.
                if (!r.dirs.empty()) {
                    r.dirs.pop_back();
                    r.dir = r.dir.parent_path();
                }
                continue;
            }
            std::error_code ec;
            const fs::path next = r.dir / part;
            const fs::path real = dosfs::entry_info(next).kind == dosfs::Kind::Directory
                                      ? fs::canonical(next, ec)
                                      : fs::path{};
            // A link may lead anywhere, so its target is measured against the root again; outside
            // it, below is empty or starts with "..".
            const fs::path below = real.lexically_relative(drive.root);
            if (real.empty() || ec || below.empty() || *below.begin() == "..") {
                return {r, DosError::PathNotFound};
            }
            r.dir = real;
            // The components are rebuilt from the real place, not extended: if LINK leads to x/y
            // below the root, dirs becomes [x, y] and a following ".." goes to x.
            r.dirs.clear();
            for (const fs::path& name : below) {
                if (name != ".") r.dirs.push_back(name.string());
            }
            continue;
        }
        const auto found = dosfs::find_name(r.dir, part);
        if (!found || dosfs::entry_info(r.dir / *found).kind != dosfs::Kind::Directory) {
            return {r, DosError::PathNotFound};
        }
        r.dir /= *found;
        r.dirs.push_back(*found);
    }
    if (r.name.empty()) {
        r.exists = true;
    } else if (const auto found = drive.exact ? dosfs::exact_name(r.dir, r.name)
                                              : dosfs::find_name(r.dir, r.name)) {
        r.name = *found;
        r.exists = true;
    }
    return {std::move(r), DosError::None};
}

DosResult<Dos::Impl::Resolved> Dos::Impl::resolve_directory(std::string_view path) const {
    auto r = resolve(path);
    if (!r.ok()) return r;
    if (r.value.name.empty()) return r;
    if (!r.value.exists || dosfs::entry_info(r.value.host()).kind != dosfs::Kind::Directory) {
        return {std::move(r.value), DosError::PathNotFound};
    }
    r.value.dir /= r.value.name;
    r.value.dirs.push_back(std::move(r.value.name));
    // A moved-from string has no guaranteed content, and callers take an empty name to mean that
    // dir is the directory itself.
    r.value.name.clear();
    return r;
}

// Checks every mounted drive, since two drives can share host folders; equivalent also recognises
// a directory reached through a link.
bool Dos::Impl::is_current_directory(const fs::path& host) const {
    for (const auto& drive : drives) {
        if (!drive) continue;
        fs::path cwd = drive->root;
        for (const std::string& part : drive->cwd) cwd /= part;
        std::error_code ec;
        if (cwd == host || fs::equivalent(cwd, host, ec)) return true;
    }
    return false;
}

void Dos::mount(char letter, const fs::path& host_root, bool exact) {
    if (const auto d = drive_number(letter)) impl_->drives[*d] = Impl::make_drive(host_root, exact);
}

std::optional<fs::path> Dos::host_path(std::string_view path) const {
    const auto r = impl_->resolve(path);
    if (r.ok()) return r.value.host();
    if (r.error == DosError::InvalidDrive) return std::nullopt;
    // A directory on the way is missing: the names as given, ".." as text.
    const auto parsed = impl_->parse(path);
    // Parts of an exact drive can still hold "..": \GONE\..\X fails in resolve when GONE is
    // missing, and becomes X under the root here.
    std::vector<std::string> names;
    for (const std::string& part : parsed.value.parts) {
        if (part != "..") {
            names.push_back(part);
        } else if (!names.empty()) {
            names.pop_back();
        }
    }
    fs::path host = impl_->drives[parsed.value.drive]->root;
    for (const std::string& name : names) host /= name;
    return host;
}

HostFileName Dos::name_host_file(std::string_view host_path) {
    std::vector<DriveMount> drives;
    for (uint8_t d = 0; d < kDriveCount; ++d) {
        if (const auto& there = impl_->drives[d]) drives.push_back(DriveMount{char('A' + d), there->root, there->exact});
    }
    const std::size_t before = drives.size();
    // Drives that this call adds to the list are mounted afterwards. The earlier ones are left
    // alone, as mounting them again would reset their cwd.
    HostFileName name = name_on_drive(host_path, drives);
    for (std::size_t i = before; i < drives.size(); ++i) mount(drives[i].letter, drives[i].host_root, drives[i].exact);
    return name;
}

uint8_t Dos::current_drive() const { return impl_->current_drive; }

uint8_t Dos::drive_count() const {
    uint8_t last = 0;
    for (uint8_t d = 0; d < kDriveCount; ++d) {
        if (impl_->drives[d]) last = d;
    }
    return std::max<uint8_t>(5, static_cast<uint8_t>(last + 1));  // LASTDRIVE=E at least
}

uint8_t Dos::select_drive(uint8_t drive) {
    charge();
    // An unmounted or out-of-range drive leaves the current one unchanged, and the returned count
    // does not tell the caller so.
    if (drive < kDriveCount && impl_->drives[drive]) impl_->current_drive = drive;
    return drive_count();
}

DosResult<std::string> Dos::current_directory(uint8_t drive) {
    charge();
    // Here 0 is the current drive and 1 is A:, unlike select_drive, where 0 is A:.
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
    // Only the cwd of the drive in the path changes, not the current drive, and only once the
    // whole path has resolved.
    impl_->drives[r.value.drive]->cwd = std::move(r.value.dirs);
    return DosError::None;
}

DosError Dos::make_directory(std::string_view path) {
    charge();
    const auto r = impl_->resolve(path);
    if (!r.ok()) return r.error;
    if (r.value.name.empty()) return DosError::AccessDenied;
    if (r.value.exists) {
        impl_->note(EEXIST);
        return DosError::AccessDenied;
    }
    return impl_->note(dosfs::make_directory(r.value.host()));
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
    // Tested before the host is asked, so that no drive is left with a cwd that has been removed.
    if (impl_->is_current_directory(r.value.host())) return DosError::RemoveCurrentDirectory;
    return impl_->note(dosfs::remove_directory(r.value.host()));
}

}  // namespace pc
