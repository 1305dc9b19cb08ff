/*
 * Looks both programs up by name with find_program, and prefixes paths, so that "-rec" becomes
 * "file:-rec".
 */
#include "host/system/ffmpeg.h"

#include "host/system/child_process.h"

namespace host {

std::optional<std::string> ffmpeg_program() { return find_program("ffmpeg"); }
std::optional<std::string> ffprobe_program() { return find_program("ffprobe"); }

std::string ffmpeg_file(const std::filesystem::path& path) { return "file:" + path.string(); }

}  // namespace host
