/*
 * Names a run's frame files and clears a folder for them. prepare_frame_folder first lists the
 * frames already there and deletes only after the whole listing has passed, so a refusal over an
 * input or a missing -y leaves the old ones in place.
 */
#include "apps/fli/frame_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "host/files/new_file.h"
#include "host/files/paths.h"

namespace fli {

namespace fs = std::filesystem;

// Four digits at least: 7 gives frame-0007.png and 12345 gives frame-12345.png, which
// is_frame_name accepts too.
fs::path frame_file(const fs::path& folder, uint64_t n) { return folder / fmt::format("frame-{:04}.png", n); }

bool is_frame_name(const std::string& name) {
    constexpr std::string_view kStart = "frame-", kEnd = ".png";
    // The length test keeps the start and the end from overlapping, so the range of digits below
    // is valid.
    if (name.size() < kStart.size() + 4 + kEnd.size() || !name.starts_with(kStart) || !name.ends_with(kEnd)) {
        return false;
    }
    return std::all_of(name.begin() + kStart.size(), name.end() - kEnd.size(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

host::Error prepare_frame_folder(const fs::path& folder, const std::vector<fs::path>& inputs, bool replace) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return {folder.string(), ec.message()};
    std::vector<fs::path> frames;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!is_frame_name(entry.path().filename().string())) continue;
        struct stat st {};
        // lstat looks at a link itself, so a link to a folder is listed for removal while a real
        // folder is passed over.
        if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        for (const fs::path& input : inputs) {
            if (host::same_file(entry.path(), input)) return {entry.path().string(), "the output would overwrite the input"};
        }
        frames.push_back(entry.path());
    }
    if (ec) return {folder.string(), ec.message()};
    if (!frames.empty() && !replace) {
        return {folder.string(), fmt::format("it holds frames already ({} of them; -y replaces them)", frames.size())};
    }
    for (const fs::path& frame : frames) {
        // A frame that has gone since the listing is no failure.
        if (::unlink(frame.c_str()) != 0 && errno != ENOENT) return {frame.string(), std::strerror(errno)};
    }
    // A folder that is there but cannot be written to says so now.
    host::Error error;
    if (!host::NewFile::can_make(frame_file(folder, 1), error)) return {folder.string(), error.reason};
    return {};
}

}  // namespace fli
