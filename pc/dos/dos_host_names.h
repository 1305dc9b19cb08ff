// Host paths as a user types them, taken apart for the DOS the way the host itself
// reads them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// Whether two host paths name one file (its device and inode), links followed.
bool same_host_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pc
