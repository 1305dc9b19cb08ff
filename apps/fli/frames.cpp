// fli frames FILE OUTDIR | --raw OUT: every frame, the ring frame last, decoded by
// the library's own reader, as indexed PNGs or as RGB24 bytes back to back.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <vector>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "host/png_writer.h"
#include "pc/display.h"
#include "pc/machine.h"

namespace {

constexpr size_t kRgbFrameBytes = size_t{SCREEN_PIXELS} * 3;

// Indexed pixels and their colour map to RGB24. Frames mostly change a few pixels,
// so only groups of 8 pixels that differ from the frame before are converted again,
// unless the colours changed.
class RgbFrames {
public:
    RgbFrames() : rgb_(kRgbFrameBytes) {}

    std::span<const uint8_t> convert(std::span<const uint8_t> pixels, std::span<const uint8_t> map) {
        const bool all = first_ || !std::equal(map.begin(), map.end(), map_.begin());
        if (all) {
            std::copy(map.begin(), map.end(), map_.begin());
            for (size_t i = 0; i < 256; ++i) {
                lut_[i] = uint32_t{pc::dac_to_8bit(map[3 * i])} |
                          uint32_t{pc::dac_to_8bit(map[3 * i + 1])} << 8 |
                          uint32_t{pc::dac_to_8bit(map[3 * i + 2])} << 16;
            }
        }
        first_ = false;
        const uint8_t* src = pixels.data();
        uint8_t* seen = pixels_.data();
        if (all) {
            std::memcpy(seen, src, SCREEN_PIXELS);
            convert_run(src, rgb_.data(), lut_.data(), SCREEN_PIXELS);
            return rgb_;
        }
        for (size_t block = 0; block < SCREEN_PIXELS; block += kBlock) {
            // Unchanged blocks are the common case: one test for 64 pixels.
            if (std::memcmp(src + block, seen + block, kBlock) == 0) continue;
            for (size_t i = block; i < block + kBlock; i += kGroup) {
                if (std::memcmp(src + i, seen + i, kGroup) == 0) continue;
                std::memcpy(seen + i, src + i, kGroup);
                convert_group(src + i, rgb_.data() + i * 3);
            }
        }
        return rgb_;
    }

private:
    // count pixels (a multiple of 4) to RGB24, four at a time as three 32-bit words.
    // The pointers never overlap, which lets the loads run ahead of the stores.
    static void convert_run(const uint8_t* __restrict src, uint8_t* __restrict out,
                            const uint32_t* __restrict lut, size_t count) {
        for (size_t q = 0; q < count; q += 4, src += 4, out += 12) {
            const uint32_t a = lut[src[0]], b = lut[src[1]], c = lut[src[2]], d = lut[src[3]];
            const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
            std::memcpy(out, &w0, 4);
            std::memcpy(out + 4, &w1, 4);
            std::memcpy(out + 8, &w2, 4);
        }
    }
    void convert_group(const uint8_t* src, uint8_t* out) const { convert_run(src, out, lut_.data(), kGroup); }

    static constexpr size_t kGroup = 8;
    static constexpr size_t kBlock = 64;
    static_assert(SCREEN_PIXELS % kBlock == 0 && kBlock % kGroup == 0);

    bool first_ = true;
    std::array<uint8_t, COLOUR_MAP_SIZE> map_{};
    std::array<uint8_t, SCREEN_PIXELS> pixels_{};
    std::array<uint32_t, 256> lut_{};
    std::vector<uint8_t> rgb_;
};

bool write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

class RawOut {
public:
    ~RawOut() {
        if (fd_ > STDOUT_FILENO) ::close(fd_);
    }
    bool open(const std::string& target, std::string& error) {
        if (target == "-") {
            fd_ = STDOUT_FILENO;
            return true;
        }
        fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) error = std::strerror(errno);
        return fd_ >= 0;
    }
    bool write(std::span<const uint8_t> bytes, std::string& error) {
        if (write_all(fd_, bytes)) return true;
        error = std::strerror(errno);
        return false;
    }
    bool close(std::string& error) {
        if (fd_ <= STDOUT_FILENO) return true;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) == 0) return true;
        error = std::strerror(errno);
        return false;
    }

private:
    int fd_ = -1;
};

}  // namespace

int run_frames(const FramesOptions& o, std::ostream& err) {
    const bool raw = !o.raw.empty();
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    const std::optional<pc::FarPtr> name = fli::dos_name(o.file);
    if (!name) {
        err << "fli: " << o.file << ": not a usable file name\n";
        return 1;
    }
    const pc::FarPtr header_block = machine.static_block("fli.header", ANIM_HEADER_SIZE);
    const int16_t opened = anim_open(*name, header_block);
    if (opened < 0) {
        err << "fli: " << o.file << ": " << fli::error_text(opened) << '\n';
        return 1;
    }
    const auto handle = uint16_t(opened);
    const AnimHeader header = anim_header_load(header_block);
    const uint32_t total = fli::frames_in_file(header.frames);

    RawOut out;
    std::string error;
    if (raw && !out.open(o.raw, error)) {
        err << "fli: " << o.raw << ": " << error << '\n';
        file_close(handle);
        return 1;
    }
    if (!raw) {
        std::error_code ec;
        std::filesystem::create_directories(o.directory, ec);
        if (ec) {
            err << "fli: " << o.directory << ": " << ec.message() << '\n';
            file_close(handle);
            return 1;
        }
    }

    // The library decodes onto display_screen's pixels and colour map in memory;
    // without the hardware flag it neither waits for the retrace nor touches the DAC.
    const Screen screen = screen_load(display_screen());
    const auto pixels = std::as_const(machine.memory()).bytes(screen.pixels, SCREEN_PIXELS);
    const auto map = std::as_const(machine.memory()).bytes(screen.colour_map, COLOUR_MAP_SIZE);
    RgbFrames rgb;
    int status = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        if (const int16_t r = anim_read_frame(handle, display_screen(), 0); r < 0) {
            err << fmt::format("fli: {}: frame {}: {}\n", o.file, n, fli::error_text(r));
            status = 1;
            break;
        }
        if (raw) {
            if (!out.write(rgb.convert(pixels, map), error)) {
                err << "fli: " << o.raw << ": " << error << '\n';
                status = 1;
                break;
            }
            continue;
        }
        const auto palette = host::palette_from_dac(std::span<const uint8_t, COLOUR_MAP_SIZE>(map.data(), COLOUR_MAP_SIZE));
        const std::filesystem::path path =
            std::filesystem::path(o.directory) / fmt::format("frame-{:04}.png", n);
        if (!host::write_indexed_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, pixels, palette, &error)) {
            err << "fli: " << error << '\n';
            status = 1;
            break;
        }
    }
    file_close(handle);
    if (raw && !out.close(error)) {
        err << "fli: " << o.raw << ": " << error << '\n';
        status = 1;
    }
    if (status == 0 && header.frames == 0) {
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n",
                           o.file);
        status = 1;
    }
    return status;
}

void add_frames_command(CLI::App& app) {
    auto o = std::make_shared<FramesOptions>();
    CLI::App* sub = app.add_subcommand(
        "frames", "Decode every frame, the ring frame last, into PNGs or raw RGB24");
    sub->add_option("FILE", o->file, "The FLI file")->required();
    CLI::Option* directory =
        sub->add_option("OUTDIR", o->directory, "Write OUTDIR/frame-0001.png and on");
    CLI::Option* raw = sub->add_option("--raw", o->raw,
                                       "Write 320x200 RGB24 frames back to back into OUT "
                                       "(- for standard output)")
                           ->type_name("OUT");
    directory->excludes(raw);
    sub->callback([o] {
        if (o->directory.empty() && o->raw.empty()) {
            throw CLI::RequiredError("OUTDIR or --raw OUT");
        }
        if (const int status = run_frames(*o, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
