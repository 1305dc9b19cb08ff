// A folder of a test's own, under $TMPDIR (or /tmp): unique to it, and removed with
// everything in it when the object goes, after a failed check as well.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/support/files.h"

namespace test_support {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kb_test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                                    std::error_code(errno, std::generic_category()));
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code error;
        if (std::filesystem::remove_all(path_, error) != static_cast<std::uintmax_t>(-1) && !error) return;
        // A test may have taken the write permission from a folder in it.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Writes bytes to the file name in the folder; returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::span<const uint8_t> bytes) const {
        const auto file = path_ / name;
        write_bytes(file, bytes);
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
