// Plays one CMF or VOC file on the machine in use, the way a DOS program of the
// card's kit would: probes, the drivers through their far calls, and the shared
// status words, until the status word says the piece is over. A VGM file's YM3812
// writes go to the card's OPL2 on their own, timed from machine time 0.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pc/core/memory.h"
#include "pc/core/time.h"

namespace sbplay {

enum class FileKind { Music, Voice, Vgm, Unknown };

// What the first bytes of a file say it is.
FileKind file_kind(std::span<const uint8_t> head);

// What is known of the piece once its file is accepted and it starts.
struct Piece {
    FileKind kind = FileKind::Unknown;
    bool music = false;      // a CMF, not a voice or a VGM
    pc::Cycles started = 0;  // machine time of its start (for a voice, its first sample)
    pc::Cycles length = 0;   // how long the music or the VGM lasts; 0 when not known (a voice)
    std::string title;       // from the music file's header, where it has them
    std::string composer;
};

struct PlayHooks {
    // Once the file is accepted and the piece starts; false stops it at once.
    std::function<bool(const Piece&)> on_start;
    // Every marker the piece reaches: its time since the start, and its value.
    std::function<void(pc::Cycles, uint16_t)> on_marker;
    // Asked about once a millisecond of machine time; false stops the piece.
    std::function<bool()> keep_going;
    // Called about once a millisecond of machine time, with the time since the start.
    std::function<void(pc::Cycles)> on_progress;
    // The most machine time the piece may play for; 0: no bound.
    pc::Cycles max_length = 0;
    // A voice or a VGM that repeats for ever stops where it first goes back for
    // another pass.
    bool one_pass = false;
};

struct PlayResult {
    bool ok = false;
    bool interrupted = false;  // stopped by keep_going or on_start
    bool cut = false;          // stopped at max_length
    bool looped = false;       // a voice or a VGM that repeats for ever, stopped after one pass
    std::string error;         // why it failed, when it did
    std::string warning;       // the piece played, but the driver had something to say
    pc::Cycles started = 0;    // machine time at the start of play
    pc::Cycles ended = 0;      // machine time of its end, or of where it was stopped
};

// path is a host path, which names exactly that host file (pc::Dos::name_host_file);
// name is what messages call it (the path, unless it is a copy of standard input).
PlayResult play_file(const std::string& path, const PlayHooks& hooks = {}, const std::string& name = {});

// A music file read whole with DOS into a DOS memory block of its own on the
// machine in use, an end event after it (fm_end_music_image); path is what
// messages call it.
struct Loaded {
    pc::FarPtr image{};
    uint32_t size = 0;
    std::string error;
};
Loaded load_music(const std::string& dos_path, const std::string& path);

// A NUL-terminated string of the music file's header, at offset (0: none), in
// printable characters.
std::string header_text(std::span<const uint8_t> file, uint16_t offset);

// Largest VGM file read.
constexpr std::size_t kMaxVgmBytes = 64u << 20;
// Largest music file: its image must lie in one 64 KB segment.
constexpr uint32_t kMaxMusicBytes = 65'536;
// How long the machine runs on after the end of the music, for the notes' release.
constexpr pc::Cycles kTail = pc::kPitHz * 3 / 10;

}  // namespace sbplay
