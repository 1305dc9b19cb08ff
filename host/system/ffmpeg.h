// The ffmpeg and ffprobe programs, which read and write video for the recorder and
// the tools, and the way a file is named to them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// Where the programs are in PATH, if installed.
std::optional<std::string> ffmpeg_program();
std::optional<std::string> ffprobe_program();

// A host path as their argument: always that file, never an option ("-rec") nor
// another of their protocols ("http:x").
std::string ffmpeg_file(const std::filesystem::path& path);

}  // namespace host
