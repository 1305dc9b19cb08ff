/*
 * Recognises a music, voice or VGM file by its first bytes and plays it on the machine in use.
 * Control goes from play_file() through play_path() to one of three players; each checks its
 * input, fills in a Piece for on_start and then leaves the waiting to run(). The players share the
 * machine and its driver log, from which run() learns of markers, repeats and the end, so the log
 * is switched on before the sound starts and off after it. A result is ok once the piece has
 * started, even if it was then cut or interrupted; a failure before that leaves only an error
 * text.
 */
#include "apps/sbplay/player.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "apps/sbplay/vgm_reader.h"
#include "apps/sbplay/vgm_stream.h"
#include "pc/card/sound_card.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"
#include "pc/drivers/cmf_format.h"
#include "pc/drivers/cmf_sequencer.h"
#include "pc/drivers/driver_log.h"
#include "pc/drivers/voc_format.h"
#include "sound/sound.h"

namespace sbplay {

namespace {

constexpr uint16_t kDiskBufferKb = 16;
// A multiple of 16, so that after full reads the next piece starts on a paragraph with offset 0.
// Even from the largest offset, 15, a piece ends well inside its 64 KB segment.
constexpr uint16_t kReadPiece = 0x6000;
// One millisecond of machine time: the longest wait between two looks at the log.
constexpr pc::Cycles kPoll = pc::kPitHz / 1000;

uint16_t word(pc::FarPtr p) { return pc::machine().memory().read16(p); }

// The pointer is not checked, so the machine in use must have a driver log.
pc::DriverLog& driver_log() { return *pc::machine().driver_log(); }

// Polls the piece with the hooks until the drivers' log says it is over, the hooks
// stop it or it reaches its bound. The log, not the status word, hands on the
// markers: a poller sees only the latest value of the word, and the end's 0 writes
// over a marker of the same moment. early holds what was taken from the log before.
void run(const PlayHooks& hooks, PlayResult& result, std::vector<pc::DriverEvent> early = {}) {
    pc::Machine& m = pc::machine();
    // The bound counts from the start of the piece, not from power-on: started at 1000 with a
    // max_length of 500, it is 1500. A max_length of 0 means no bound.
    const pc::Cycles bound = hooks.max_length > 0 ? result.started + hooks.max_length : pc::kNever;
    std::vector<pc::DriverEvent> events = std::move(early);
    for (;;) {
        // Events come before the bound and the hooks are looked at, so markers already logged are
        // still handed on when the piece is about to be stopped. What follows an end in the same
        // batch is dropped.
        for (const pc::DriverEvent& e : events) {
            switch (e.kind) {
                case pc::DriverEvent::Kind::Marker:
                    // Handed on relative to the start; a hook that needs machine time adds the
                    // piece's started again.
                    if (hooks.on_marker) hooks.on_marker(e.time - result.started, e.value);
                    break;
                case pc::DriverEvent::Kind::LoopBack:
                    // This leaves only the switch: without one_pass a repeat is passed over and
                    // the piece plays on.
                    if (!hooks.one_pass) break;
                    result.looped = true;
                    // The event's own time, since the poll that finds it can come later.
                    result.ended = e.time;
                    return;
                case pc::DriverEvent::Kind::Ended:
                    result.ended = e.time;
                    return;
                case pc::DriverEvent::Kind::Started:
                    break;
            }
        }
        if (m.now() >= bound) {
            result.cut = true;
            // The bound itself and not the present time, so that the length of a cut piece does
            // not depend on when the poll fell.
            result.ended = bound;
            return;
        }
        if (hooks.keep_going && !hooks.keep_going()) {
            result.interrupted = true;
            result.ended = m.now();
            return;
        }
        // The last wait is shortened to what is left: with 300 cycles to the bound it asks for 300
        // and not a whole poll.
        m.wait(std::min(kPoll, bound - m.now()));
        // Progress is told before the new events are handled, so a marker hook that redraws the
        // progress has the position of this poll.
        if (hooks.on_progress) hooks.on_progress(m.now() - result.started);
        events = driver_log().take();
    }
}

// Plays from an image of the file in DOS memory. The header is read and checked there before the
// driver is touched, so a refused file needs no fm_detach().
PlayResult play_music(const std::string& dos_path, const std::string& path, const PlayHooks& hooks) {
    PlayResult result;
    pc::Machine& m = pc::machine();
    const Loaded music = load_music(dos_path, path);
    if (!music.error.empty()) {
        result.error = music.error;
        return result;
    }
    const auto file = std::as_const(m.memory()).bytes(music.image, music.size);
    const std::optional<pc::cmf::Header> header = pc::cmf::header_fields(file);
    if (!header) {
        result.error = fmt::format("{}: too short for a CMF file", path);
        return result;
    }
    if (!pc::cmf::playable(*header, music.size)) {
        result.error = fmt::format("{}: a damaged header (music at {}, {} ticks a second, {} instruments at {})",
                                   path, header->music_offset, header->ticks_per_second, header->instrument_count,
                                   header->instrument_offset);
        return result;
    }
    // The timer's divisor for one tick. The division needs a nonzero tick rate, and the playable()
    // test above is the only one before it.
    const uint32_t divisor = pc::cmf::kDivisorClockHz / static_cast<uint32_t>(header->ticks_per_second);
    // The image begins at offset 0 of its segment, so an offset in the file is also the offset in
    // the segment.
    const pc::FarPtr start{header->music_offset, music.image.segment};
    Piece piece;
    piece.kind = FileKind::Music;
    piece.music = true;
    // Ticks times divisor gives machine cycles: 100 ticks at a divisor of 12,000 last 1,200,000.
    // The cast comes first so that the product is computed in the wider type.
    piece.length = static_cast<pc::Cycles>(pc::CmfSequencer::length_in_ticks(m.memory(), start)) * divisor;
    piece.title = header_text(file, header->title_offset);
    piece.composer = header_text(file, header->composer_offset);
    driver_log().enable(true);
    fm_attach();
    fm_reset();
    fm_set_clock(static_cast<uint16_t>(divisor));
    // Offset 0 means that the file names no instruments; what fm_reset() set up then stays in
    // force.
    if (header->instrument_offset != 0) {
        fm_set_instruments(pc::FarPtr{header->instrument_offset, music.image.segment}, header->instrument_count);
    }
    // Taken just before fm_play(), so that marker times count from the moment the music is
    // started.
    result.started = piece.started = m.now();
    fm_play(start);
    // The music is already started when the hook is asked. A refusal counts as an interruption and
    // still goes through fm_detach() below.
    if (hooks.on_start && !hooks.on_start(piece)) {
        result.interrupted = true;
        result.ended = m.now();
    } else {
        run(hooks, result);
    }
    fm_detach();
    driver_log().enable(false);
    result.ok = true;
    return result;
}

// Plays from an open DOS handle instead of an image in memory, so the handle is closed only after
// run() returns. Every failure after the driver is opened must close the driver again, and the
// handle too once there is one.
PlayResult play_voice(const std::string& dos_path, const std::string& path, const PlayHooks& hooks) {
    PlayResult result;
    pc::Machine& m = pc::machine();
    // With no interrupt line found the voice is refused before the driver is opened.
    if (probe_irq() == 0) {
        result.error = "the card's interrupt does not reach the interrupt controller";
        return result;
    }
    if (const uint16_t e = voice_open_driver(kDiskBufferKb); e != 0) {
        result.error = fmt::format("the voice driver does not start (driver error {}, DOS error {})",
                                   voice_driver_error(), voice_dos_error());
        return result;
    }
    const auto handle = m.dos().open(dos_path, 0);
    if (!handle.ok()) {
        voice_close_driver();
        result.error = fmt::format("cannot open {} (DOS error {})", path, static_cast<int>(handle.error));
        return result;
    }
    voice_speaker(1);
    driver_log().enable(true);
    // A first value only: the driver's Started event, if logged, replaces it below with the exact
    // time.
    result.started = m.now();
    if (voice_play_handle(handle.value) != 0) {
        driver_log().enable(false);
        // The message is put together before the closing calls, while the error codes are still
        // those of the failed start.
        result.error = fmt::format("{}: the voice does not start (driver error {}, DOS error {})", path,
                                   voice_driver_error(), voice_dos_error());
        m.dos().close(handle.value);
        voice_close_driver();
        return result;
    }
    // These events are no longer in the log, so they are passed on to run(); otherwise a marker at
    // the very start of the voice would be lost.
    std::vector<pc::DriverEvent> early = driver_log().take();
    for (const pc::DriverEvent& e : early) {
        if (e.kind == pc::DriverEvent::Kind::Started) result.started = e.time;
    }
    Piece piece;
    piece.kind = FileKind::Voice;
    piece.started = result.started;
    if (hooks.on_start && !hooks.on_start(piece)) {
        result.interrupted = true;
        result.ended = m.now();
    } else {
        run(hooks, result, std::move(early));
    }
    // An error during play becomes a warning and the result stays ok, because part of the voice
    // may have been heard.
    if (const uint16_t e = voice_driver_error(); e != 0) {
        result.warning = fmt::format("the voice driver reports error {} (DOS error {})", e, voice_dos_error());
    }
    m.dos().close(handle.value);
    voice_close_driver();
    driver_log().enable(false);
    result.ok = true;
    return result;
}

// The gzip signature: a .vgz.
constexpr std::array<uint8_t, 2> kGzipSignature = {0x1F, 0x8B};
// The blank at the end belongs to the signature.
constexpr std::array<uint8_t, 4> kVgmSignature = {'V', 'g', 'm', ' '};

// The first bytes of the host file, read on the host: nothing on the machine
// happens before a VGM's time 0.
std::vector<uint8_t> host_head(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(4);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A short read leaves the stream failed, and the count says what did arrive: a 3-byte file
    // gives 3 bytes, one that cannot be opened gives none.
    head.resize(in ? head.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// Reads the file on the host, not through DOS, and uses neither the music nor the voice driver: a
// VgmStream does the playing. run() still learns of the end from the driver log.
PlayResult play_vgm(const std::string& path, const PlayHooks& hooks) {
    PlayResult result;
    pc::Machine& m = pc::machine();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = fmt::format("cannot open {}", path);
        return result;
    }
    // In pieces, so that only what the file holds is taken, up to the most.
    std::vector<uint8_t> bytes;
    constexpr std::size_t kPiece = 64 << 10;
    // The size may pass the limit by up to one piece, which is how the test below knows a file
    // that is too large. One of exactly the limit gets another turn, reads nothing more and is
    // accepted.
    while (in && bytes.size() <= kMaxVgmBytes) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kPiece);
        in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(kPiece));
        bytes.resize(at + static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    // Reaching the end of the file also fails the last read, but only a real read error sets
    // bad().
    if (in.bad()) {
        result.error = fmt::format("{}: read error", path);
        return result;
    }
    if (bytes.size() > kMaxVgmBytes) {
        result.error = fmt::format("{}: a VGM file may hold at most {} bytes", path, kMaxVgmBytes);
        return result;
    }
    const VgmRead read = read_vgm(std::move(bytes));
    if (!read.ok()) {
        result.error = fmt::format("{}: {}", path, read.error);
        return result;
    }
    if (m.sound_card() == nullptr) {
        result.error = "no Sound Blaster to play the VGM on";
        return result;
    }
    // The first sample from now on is the VGM's time 0.
    const pc::Cycles origin =
        (m.now() + pc::kCyclesPerOplSample - 1) / pc::kCyclesPerOplSample * pc::kCyclesPerOplSample;
    driver_log().enable(true);
    VgmStream stream(m, read.vgm, origin);
    Piece piece;
    piece.kind = FileKind::Vgm;
    // The origin is the present time rounded up to a whole OPL2 sample, so dividing it by the
    // sample's length loses nothing. With 24 cycles to a sample, 50 becomes (50 + 23) / 24 * 24 =
    // 72.
    piece.started = result.started = origin;
    // machine_time() counts from power-on like the origin; the difference is the duration.
    piece.length = stream.machine_time(read.vgm.length) - origin;
    piece.title = read.vgm.title;
    piece.composer = read.vgm.author;
    if (hooks.on_start && !hooks.on_start(piece)) {
        result.interrupted = true;
        result.ended = m.now();
    } else {
        run(hooks, result);
    }
    driver_log().enable(false);
    result.warning = read.warning;
    result.ok = true;
    return result;
}

}  // namespace

// The piece at path, its messages naming path.
PlayResult play_path(const std::string& path, const PlayHooks& hooks);

// A NUL-terminated string of the music file's header, at offset (0: none), in
// printable characters.
std::string header_text(std::span<const uint8_t> file, uint16_t offset) {
    constexpr std::size_t kLongest = 80;
    std::string text;
    // An offset past the end of the file gives an empty text, and a string without its NUL stops
    // at the file's end or at 80 characters. The bytes 'A', 0x82, 'B', 0 give "A?B".
    for (std::size_t at = offset; offset != 0 && at < file.size() && file[at] != 0 && text.size() < kLongest; ++at) {
        text += file[at] >= 0x20 && file[at] < 0x7F ? static_cast<char>(file[at]) : '?';
    }
    return text;
}

// Reads the whole file into a DOS block of its own, which stays allocated on return because the
// music is played from it. The caller must look at error first: after a short read, image and size
// are filled in as well.
Loaded load_music(const std::string& dos_path, const std::string& path) {
    pc::Dos& dos = pc::machine().dos();
    Loaded l;
    const auto handle = dos.open(dos_path, 0);
    if (!handle.ok()) {
        l.error = fmt::format("cannot open {} (DOS error {})", path, static_cast<int>(handle.error));
        return l;
    }
    // Seeking to the end (origin 2) returns the file's size; the second seek goes back to the
    // start for reading.
    const auto end = dos.seek(handle.value, 0, 2);
    dos.seek(handle.value, 0, 0);
    if (!end.ok() || end.value > kMaxMusicBytes) {
        dos.close(handle.value);
        l.error = fmt::format("{}: a music file may hold at most {} bytes", path, kMaxMusicBytes);
        return l;
    }
    // PORT: room after the file for its end event (fm_end_music_image).
    const uint32_t room = std::min(end.value + FM_END_OF_MUSIC_BYTES, kMaxMusicBytes);
    // Rounded up to whole paragraphs of 16 bytes: 100 bytes take (100 + 15) / 16 = 7, which is 112
    // bytes.
    const auto paragraphs = static_cast<uint16_t>((room + 15) / 16);
    const auto block = dos.allocate(paragraphs);
    if (!block.ok()) {
        dos.close(handle.value);
        l.error = "not enough DOS memory for the music";
        return l;
    }
    l.image = pc::FarPtr{0, block.value};
    uint32_t at = 0;
    while (at < end.value) {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(kReadPiece, end.value - at));
        // Pieces go at growing segments, so that a full 64 KB file fits.
        const pc::FarPtr to{static_cast<uint16_t>(at & 0xF), static_cast<uint16_t>(block.value + (at >> 4))};
        // A read may bring less than was asked for, and the next goes on from there: at 0x6005 it
        // goes to offset 5 of the segment 0x600 past the block's.
        const auto got = dos.read(handle.value, to, n);
        if (!got.ok() || got.value == 0) break;
        at += got.value;
    }
    dos.close(handle.value);
    l.size = at;
    if (at != end.value) l.error = fmt::format("{}: read error", path);
    // The last argument is the block's full size, with what the rounding added: 7 paragraphs make
    // 112 bytes.
    fm_end_music_image(block.value, at, uint32_t{paragraphs} * 16);
    return l;
}

// Called by play_path() with two heads: four bytes read on the host, enough to tell a VGM, then
// twenty read through DOS. Too short a head for the voice or VGM signature is not compared with
// it.
FileKind file_kind(std::span<const uint8_t> head) {
    if (head.size() >= 4 && std::memcmp(head.data(), pc::cmf::kSignature.data(), pc::cmf::kSignature.size()) == 0) return FileKind::Music;
    if (head.size() >= pc::voc::kSignature.size() &&
        std::memcmp(head.data(), pc::voc::kSignature.data(), pc::voc::kSignature.size()) == 0) {
        return FileKind::Voice;
    }
    if (head.size() >= kVgmSignature.size() && std::equal(kVgmSignature.begin(), kVgmSignature.end(), head.begin())) {
        return FileKind::Vgm;
    }
    return FileKind::Unknown;
}

PlayResult play_file(const std::string& path, const PlayHooks& hooks, const std::string& name) {
    PlayResult result = play_path(path, hooks);
    // What is said of the file names it as the user did.
    if (!name.empty() && name != path) {
        for (std::string* text : {&result.error, &result.warning}) {
            // The search goes on behind the name just put in, so a name that itself contains path
            // is not replaced again without end. With path "/tmp/x" and name "-", "cannot open
            // /tmp/x" becomes "cannot open -".
            for (std::size_t at = text->find(path); at != std::string::npos; at = text->find(path, at + name.size())) {
                text->replace(at, path.size(), name);
            }
        }
    }
    return result;
}

PlayResult play_path(const std::string& path, const PlayHooks& hooks) {
    pc::Machine& m = pc::machine();
    PlayResult result;
    const std::vector<uint8_t> host = host_head(path);
    // Decided before any DOS call, since those would use up machine time ahead of the VGM's start.
    if (file_kind(host) == FileKind::Vgm) return play_vgm(path, hooks);
    // The file the user named on the host, and no other that DOS might take it for.
    const pc::HostFileName file = m.dos().name_host_file(path);
    if (!file.ok()) {
        result.error = fmt::format("{}: {}", path, file.problem);
        return result;
    }
    // Zero-filled, so a file shorter than this leaves zeros behind its last byte and not chance
    // values.
    std::array<uint8_t, 20> head{};
    {
        const auto handle = m.dos().open(file.path, 0);
        if (!handle.ok()) {
            result.error = fmt::format("cannot open {} (DOS error {})", path, static_cast<int>(handle.error));
            return result;
        }
        const auto got = m.dos().read_bytes(handle.value, head);
        // Closed before the outcome of the read is looked at, so that the error return leaves no
        // handle open.
        m.dos().close(handle.value);
        if (!got.ok()) {
            result.error = fmt::format("{}: read error", path);
            return result;
        }
    }
    const FileKind kind = file_kind(head);
    // A VGM seen on the host has already left by play_vgm(); one that shows only through DOS is
    // refused here.
    if (kind == FileKind::Unknown || kind == FileKind::Vgm) {
        const bool gzip = host.size() >= 2 && std::equal(kGzipSignature.begin(), kGzipSignature.end(), host.begin());
        result.error = gzip ? fmt::format("{}: compressed with gzip (a .vgz?): unpack it to a .vgm first", path)
                            : fmt::format("{}: neither a CMF music file, a VOC voice file nor a VGM file", path);
        return result;
    }
    // Asked for music as well as for voices: both need the card's DSP to answer, though a VGM has
    // its own test.
    if ((probe_card() & PROBE_DSP) == 0) {
        result.error = fmt::format("no Sound Blaster at {:X}h", word(sb_base_port()));
        return result;
    }
    // The DOS path opens the file; the host path is for the messages, where play_file() can
    // replace it.
    return kind == FileKind::Music ? play_music(file.path, path, hooks) : play_voice(file.path, path, hooks);
}

}  // namespace sbplay
