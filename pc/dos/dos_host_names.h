// Host paths as a user types them, taken apart for the DOS the way the host itself
// reads them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pc/core/machine_config.h"

namespace pc {

// A host path as its folder and its last name.
struct HostLeaf {
    std::filesystem::path folder;  // absolute; ".." and links left for the host to follow
    std::string leaf;
    std::string problem;  // why DOS cannot name the file, when it cannot
};
// Refused: no name, a name that names a folder ("x/", ".", ".."), and a last name
// with '\', which DOS would read as a separator.
HostLeaf host_leaf(std::string_view host_path);

// Whether a DOS whose current drive is the host's root, with exact names and the
// host's current directory, reads host_path as the host does: no '\' in it, no
// drive ("X:") in front.
bool dos_reads_as_host(std::string_view host_path);

// A host path as a program is handed it: its DOS path, or why DOS cannot name that
// file (too_long: it could, in more than the characters allowed).
struct HostFileName {
    std::string path;
    std::string problem;
    bool too_long = false;
    bool ok() const { return problem.empty(); }
};

// The DOS path ("X:\\leaf") under which a program reaches exactly the host file
// that host_path names on the host: the file's folder, as the host resolves it, on
// a drive of exact names, reached from the drive's root whatever its current
// directory, and the leaf as it is. The drive is one of drives that takes exact
// names from that folder, else the first letter after C: that drives leaves free,
// which is added to drives. Refused, with nothing added: what host_leaf refuses, a
// name of more than longest characters, and no letter left.
HostFileName name_on_drive(std::string_view host_path, std::vector<DriveMount>& drives,
                           std::size_t longest = std::numeric_limits<std::size_t>::max());

// Whether two host paths name one file (its device and inode), links followed.
bool same_host_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pc
