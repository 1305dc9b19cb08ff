// A folder of frames, frame-0001.png and on, as fli frames and fli convert write
// it: once written it holds that run's frames and no other frame of ours, so that
// frames of two files never mix. A folder that holds frames already is refused
// unless they are to be replaced; files that are not frames of ours are never
// touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/system/error.h"

namespace fli {

// Frame n's file in folder.
std::filesystem::path frame_file(const std::filesystem::path& folder, uint64_t n);

// Whether a file's name is one of a frame's: "frame-", four digits or more, ".png".
bool is_frame_name(const std::string& name);

// Makes folder ready for a run's frames: made where it is not there; refused when a
// frame in it is one of inputs by any name (a hard link, a link), when it holds
// frames already and replace is false, or when it cannot take a file. With replace,
// the frames there go first (a link among them goes, not what it leads to). Empty,
// or what is refused and why.
host::Error prepare_frame_folder(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& inputs, bool replace);

}  // namespace fli
