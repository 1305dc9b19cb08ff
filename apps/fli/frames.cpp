// fli frames FILE OUTDIR | --raw OUT: every frame, the ring frame last, decoded by
// the library's own reader, as indexed PNGs or as RGB24 bytes back to back.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/raw_frames.h"
#include "host/png_writer.h"
#include "pc/core/machine.h"
#include "pc/dos/dos_host_names.h"

int run_frames(const FramesOptions& o, std::ostream& err) {
    const bool raw = !o.raw.empty();
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    const fli::DosName name = fli::dos_name(o.file);
    if (!name.problem.empty()) {
        err << "fli: " << o.file << ": " << name.problem << '\n';
        return 1;
    }
    const pc::FarPtr header_block = machine.static_block("fli.header", ANIM_HEADER_SIZE);
    const int16_t opened = anim_open(name.name, header_block);
    if (opened < 0) {
        err << "fli: " << o.file << ": " << fli::error_text(opened) << '\n';
        return 1;
    }
    const auto handle = uint16_t(opened);
    const AnimHeader header = anim_header_load(header_block);
    const uint32_t total = fli::frames_in_file(header.frames);

    // The animation is read while the frames are written: none may replace it.
    auto frame_path = [&](uint32_t n) {
        return std::filesystem::path(o.directory) / fmt::format("frame-{:04}.png", n);
    };
    const uint32_t targets = !raw ? total : o.raw == "-" ? 0 : 1;
    for (uint32_t n = 1; n <= targets; ++n) {
        const std::filesystem::path target = raw ? std::filesystem::path(o.raw) : frame_path(n);
        if (pc::same_host_file(target, o.file)) {
            err << "fli: " << target.string() << ": the output would overwrite the animation\n";
            file_close(handle);
            return 1;
        }
    }

    fli::RawFrameWriter out;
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
    int status = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        if (const int16_t r = anim_read_frame(handle, display_screen(), 0); r < 0) {
            err << fmt::format("fli: {}: frame {}: {}\n", o.file, n, fli::error_text(r));
            status = 1;
            break;
        }
        if (raw) {
            if (!out.push(pixels, map)) break;  // finish says why
            continue;
        }
        const auto palette = host::palette_from_dac(std::span<const uint8_t, COLOUR_MAP_SIZE>(map.data(), COLOUR_MAP_SIZE));
        const std::filesystem::path path = frame_path(n);
        host::Error failure;
        if (!host::write_indexed_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, pixels, palette, &failure)) {
            err << "fli: " << failure.text() << '\n';
            status = 1;
            break;
        }
    }
    file_close(handle);
    if (raw && !out.finish(error)) {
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
