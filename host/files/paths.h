// Where host paths lead, for the checks that keep a program's outputs off its
// inputs: whether two name one file, whether one lies in a folder.
#pragma once

#include <filesystem>

namespace host {

// Whether two paths name one file (its device and inode), links followed; false
// when either is not there.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether path, links followed as far as it exists, lies in folder (at any depth).
bool lies_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether two outputs are one: the same file, or, where neither is there yet, the
// same path once made absolute and plain.
bool same_output(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace host
