/*
 * Turns a host path into a path DOS can open, by giving the file's folder a drive letter and
 * keeping the last name as it is. name_on_drive takes the split from host_leaf, looks in the
 * caller's drive list for one that already leads to that folder, and otherwise claims a free
 * letter. The list grows only after the last refusal, so a failed call leaves it unchanged.
 */
#include "pc/dos/dos_host_names.h"

#include <sys/stat.h>

#include <system_error>

namespace pc {

namespace fs = std::filesystem;

HostLeaf host_leaf(std::string_view host_path) {
    HostLeaf h;
    if (host_path.empty() || host_path.find('\0') != std::string_view::npos) {
        h.problem = "not a file name";
        return h;
    }
    const std::size_t slash = host_path.rfind('/');
    h.leaf = std::string(slash == std::string_view::npos ? host_path : host_path.substr(slash + 1));
    if (h.leaf.empty() || h.leaf == "." || h.leaf == "..") {
        h.problem = "names a folder, not a file";
        return h;
    }
    if (h.leaf.find('\\') != std::string::npos) {
        h.problem = "DOS cannot name a file with '\\' in its name (it reads it as a separator)";
        return h;
    }
    // The root keeps its slash, as cutting there would leave an empty folder: "a" gives ".", "/a"
    // gives "/" and "/x/a" gives "/x".
    const std::string_view folder = slash == std::string_view::npos ? "."
                                    : slash == 0                    ? "/"
                                                                    : host_path.substr(0, slash);
    // Not normalised: "link/.." is the folder above where the link leads.
    std::error_code ec;
    h.folder = fs::absolute(fs::path(folder), ec);
    if (ec) h.problem = ec.message();
    return h;
}

namespace {

// A folder as the host resolves it (links and ".." in their order); one that is not
// there stays as it is.
fs::path resolved(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    return ec ? folder.lexically_normal() : real;
}

}  // namespace

HostFileName name_on_drive(std::string_view host_path, std::vector<DriveMount>& drives, std::size_t longest) {
    const HostLeaf h = host_leaf(host_path);
    if (!h.problem.empty()) return {{}, h.problem};
    const fs::path root = resolved(h.folder);
    const auto used = [&drives](char letter) {
        for (const DriveMount& d : drives) {
            // Clearing bit 20h folds a lower-case letter, so 'd' (64h) counts as 'D' (44h).
            if ((d.letter & ~0x20) == letter) return &d;
        }
        return static_cast<const DriveMount*>(nullptr);
    };
    char letter = 0;
    for (char l = 'D'; l <= 'Z' && letter == 0; ++l) {
        // Both sides are resolved, so a folder reached through a link still finds its drive.
        if (const DriveMount* d = used(l); d != nullptr && d->exact && resolved(d->host_root) == root) letter = l;
    }
    // Must be noted before the next loop, which fills in letter for a new drive too.
    const bool mount = letter == 0;
    for (char l = 'D'; l <= 'Z' && letter == 0; ++l) {
        if (used(l) == nullptr) letter = l;
    }
    if (letter == 0) return {{}, "no drive letter is left to name it by"};
    std::string path = std::string{letter, ':', '\\'} + h.leaf;
    // The limit counts the three characters of "X:\" as well.
    if (path.size() > longest) return {{}, "too long for a DOS name", true};
    if (mount) drives.push_back(DriveMount{letter, h.folder, true});
    return {std::move(path), {}};
}

// The set is passed with its length, as its second character is a NUL.
bool dos_reads_as_host(std::string_view host_path) {
    // An empty name is found nowhere, by either.
    return host_path.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos &&
           !(host_path.size() >= 2 && host_path[1] == ':');
}

// A failed stat gives false, so a missing file is not even the same as itself.
bool same_host_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace pc
