// Plays one CMF or VOC file on the machine in use, the way a DOS program of the
// card's kit would: probes, the drivers through their far calls, and the shared
// status words, until the status word says the piece is over.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pc/time.h"

namespace sbplay {

enum class FileKind { Music, Voice, Unknown };

// What the first bytes of a file say it is.
FileKind file_kind(std::span<const uint8_t> head);

struct PlayHooks {
    // A marker as it passes: the time since the piece started, and its value.
    std::function<void(pc::Cycles, uint16_t)> on_marker;
    // Asked about once a millisecond of machine time; false stops the piece.
    std::function<bool()> keep_going;
    // Called about once a millisecond of machine time, with the time since the start.
    std::function<void(pc::Cycles)> on_progress;
};

struct PlayResult {
    bool ok = false;
    bool interrupted = false;
    std::string error;         // why it failed, when it did
    std::string warning;       // the piece played, but the driver had something to say
    pc::Cycles started = 0;    // machine time at the start of play
    pc::Cycles ended = 0;      // machine time when the status word became 0
};

// path is a host path, which names exactly that host file (pc::Dos::name_host_file).
PlayResult play_file(const std::string& path, const PlayHooks& hooks = {});

// Largest music file: its image must lie in one 64 KB segment.
constexpr uint32_t kMaxMusicBytes = 65'536;
// How long the machine runs on after the end, for the notes' release.
constexpr pc::Cycles kTail = pc::kPitHz * 3 / 10;

}  // namespace sbplay
