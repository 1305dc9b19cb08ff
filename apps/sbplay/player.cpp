#include "apps/sbplay/player.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "pc/dos.h"
#include "pc/machine.h"
#include "sound/sound.h"

namespace sbplay {

namespace {

constexpr uint16_t kDiskBufferKb = 16;
constexpr uint32_t kTimerInputHz = 1'193'180;  // what DOS programs divide by
constexpr uint16_t kReadPiece = 0x6000;
constexpr pc::Cycles kPoll = pc::kPitHz / 1000;

uint16_t word(pc::FarPtr p) { return pc::machine().memory().read16(p); }

uint16_t le16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Polls the status word with the hooks until done says so; returns false if stopped.
bool run(const PlayHooks& hooks, pc::Cycles started, const std::function<bool()>& done) {
    pc::Machine& m = pc::machine();
    while (!done()) {
        if (hooks.keep_going && !hooks.keep_going()) return false;
        m.wait(kPoll);
        if (hooks.on_progress) hooks.on_progress(m.now() - started);
    }
    return true;
}

// The DOS file, read whole into a DOS memory block of its own.
struct Loaded {
    pc::FarPtr image{};
    uint32_t size = 0;
    std::string error;
};

Loaded load_music(const std::string& dos_path, const std::string& path) {
    pc::Dos& dos = pc::machine().dos();
    Loaded l;
    const auto handle = dos.open(dos_path, 0);
    if (!handle.ok()) {
        l.error = fmt::format("cannot open {} (DOS error {})", path, static_cast<int>(handle.error));
        return l;
    }
    const auto end = dos.seek(handle.value, 0, 2);
    dos.seek(handle.value, 0, 0);
    if (!end.ok() || end.value > kMaxMusicBytes) {
        dos.close(handle.value);
        l.error = fmt::format("{}: a music file may hold at most {} bytes", path, kMaxMusicBytes);
        return l;
    }
    const auto block = dos.allocate(static_cast<uint16_t>((end.value + 15) / 16));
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
        const auto got = dos.read(handle.value, to, n);
        if (!got.ok() || got.value == 0) break;
        at += got.value;
    }
    dos.close(handle.value);
    l.size = at;
    if (at != end.value) l.error = fmt::format("{}: read error", path);
    return l;
}

PlayResult play_music(const std::string& dos_path, const std::string& path, const PlayHooks& hooks) {
    PlayResult result;
    pc::Machine& m = pc::machine();
    const Loaded music = load_music(dos_path, path);
    if (!music.error.empty()) {
        result.error = music.error;
        return result;
    }
    const auto header = m.memory().bytes(music.image, std::min<uint32_t>(music.size, 0x28));
    if (music.size < 0x25) {
        result.error = fmt::format("{}: too short for a Creative Music File", path);
        return result;
    }
    const uint16_t instruments = le16(header, 0x06);
    const uint16_t events = le16(header, 0x08);
    const auto ticks = static_cast<int16_t>(le16(header, 0x0C));
    const uint8_t count = header[0x24];
    if (events >= music.size || ticks <= 0 || (instruments != 0 && instruments + 16u * count > music.size)) {
        result.error = fmt::format("{}: a damaged header (music at {}, {} ticks a second, {} instruments at {})",
                                   path, events, ticks, count, instruments);
        return result;
    }
    // PORT: below 19 ticks a second the divisor no longer fits in 16 bits; the
    // slowest the timer can go (65,536) is as near as it gets.
    const uint32_t divisor = kTimerInputHz / static_cast<uint32_t>(ticks);
    fm_attach();
    fm_reset();
    fm_set_clock(divisor > 0xFFFF ? 0 : static_cast<uint16_t>(divisor));
    if (instruments != 0) {
        fm_set_instruments(pc::FarPtr{instruments, music.image.segment}, count);
    }
    result.started = m.now();
    fm_play(pc::FarPtr{events, music.image.segment});
    bool over = false;
    const bool finished = run(hooks, result.started, [&] {
        const uint16_t status = fm_take_status();
        if (status == 0) {
            over = true;
        } else if (status != 0xFF && hooks.on_marker) {
            hooks.on_marker(m.now() - result.started, status);
        }
        return over;
    });
    result.ended = m.now();
    fm_detach();
    result.interrupted = !finished;
    result.ok = true;
    return result;
}

PlayResult play_voice(const std::string& dos_path, const std::string& path, const PlayHooks& hooks) {
    PlayResult result;
    pc::Machine& m = pc::machine();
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
    result.started = m.now();
    if (voice_play_handle(handle.value) != 0) {
        result.error = fmt::format("{}: the voice does not start (driver error {}, DOS error {})", path,
                                   voice_driver_error(), voice_dos_error());
        m.dos().close(handle.value);
        voice_close_driver();
        return result;
    }
    uint16_t last = word(voice_status());
    const bool finished = run(hooks, result.started, [&] {
        const uint16_t status = word(voice_status());
        if (status != last && status != 0 && status != 0xFFFF && hooks.on_marker) hooks.on_marker(m.now() - result.started, status);
        last = status;
        return status == 0;
    });
    result.ended = m.now();
    if (const uint16_t e = voice_driver_error(); e != 0) {
        result.warning = fmt::format("the voice driver reports error {} (DOS error {})", e, voice_dos_error());
    }
    m.dos().close(handle.value);
    voice_close_driver();
    result.interrupted = !finished;
    result.ok = true;
    return result;
}

}  // namespace

FileKind file_kind(std::span<const uint8_t> head) {
    static constexpr char kVoc[] = "Creative Voice File\x1A";
    if (head.size() >= 4 && std::memcmp(head.data(), "CTMF", 4) == 0) return FileKind::Music;
    if (head.size() >= 20 && std::memcmp(head.data(), kVoc, 20) == 0) return FileKind::Voice;
    return FileKind::Unknown;
}

PlayResult play_file(const std::string& path, const PlayHooks& hooks) {
    pc::Machine& m = pc::machine();
    PlayResult result;
    // The file the user named on the host, and no other that DOS might take it for.
    const pc::HostFileName file = m.dos().name_host_file(path);
    if (!file.ok()) {
        result.error = fmt::format("{}: {}", path, file.problem);
        return result;
    }
    std::array<uint8_t, 20> head{};
    {
        const auto handle = m.dos().open(file.path, 0);
        if (!handle.ok()) {
            result.error = fmt::format("cannot open {} (DOS error {})", path, static_cast<int>(handle.error));
            return result;
        }
        const auto got = m.dos().read_bytes(handle.value, head);
        m.dos().close(handle.value);
        if (!got.ok()) {
            result.error = fmt::format("{}: read error", path);
            return result;
        }
    }
    const FileKind kind = file_kind(head);
    if (kind == FileKind::Unknown) {
        result.error = fmt::format("{}: neither a Creative Music File (CMF) nor a Creative Voice File (VOC)", path);
        return result;
    }
    if ((probe_card() & PROBE_DSP) == 0) {
        result.error = fmt::format("no Sound Blaster at {:X}h", word(sb_base_port()));
        return result;
    }
    return kind == FileKind::Music ? play_music(file.path, path, hooks) : play_voice(file.path, path, hooks);
}

}  // namespace sbplay
