// fli frames FILE OUTDIR | --raw OUT | --sheet OUT.png: every frame, the ring frame
// last, decoded by the library's own reader (FLC and FLI of other sizes by the FLIC
// reader, at their own size), as indexed PNGs, as RGB24 bytes back to back, or
// every Nth frame on a contact sheet.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "apps/fli/pace.h"
#include "apps/fli/raw_frames.h"
#include "apps/fli/sheet.h"
#include "apps/fli/sources.h"
#include "host/files/new_file.h"
#include "host/files/paths.h"
#include "host/files/png_writer.h"
#include "host/files/write_all.h"
#include "pc/core/machine.h"
#include "pc/devices/vga.h"

namespace {

std::filesystem::path frame_path(const FramesOptions& o, uint32_t n) {
    return std::filesystem::path(o.directory) / fmt::format("frame-{:04}.png", n);
}

// The animation is read while the frames are written: none may replace it. Then
// the folder is made; false once err has said why not.
bool check_targets(const FramesOptions& o, uint32_t total, std::ostream& err) {
    const bool raw = !o.raw.empty() || !o.sheet.empty();
    const std::string& one = o.sheet.empty() ? o.raw : o.sheet;
    const uint32_t targets = !raw ? total : one == "-" ? 0 : 1;
    for (uint32_t n = 1; n <= targets; ++n) {
        const std::filesystem::path target = raw ? std::filesystem::path(one) : frame_path(o, n);
        if (host::same_file(target, o.file)) {
            err << "fli: " << target.string() << ": the output would overwrite the animation\n";
            return false;
        }
    }
    host::Error error;
    if (!o.sheet.empty() && !host::NewFile::can_make(o.sheet, error)) {
        err << "fli: " << o.sheet << ": " << error.reason << '\n';
        return false;
    }
    if (!raw) {
        std::error_code ec;
        std::filesystem::create_directories(o.directory, ec);
        // A folder that is there but cannot be written to says so now.
        if (ec || !host::NewFile::can_make(frame_path(o, 1), error)) {
            err << "fli: " << o.directory << ": " << (ec ? ec.message() : error.reason) << '\n';
            return false;
        }
    }
    return true;
}

fli::SheetLayout layout(const FramesOptions& o) { return {o.every, o.columns}; }

std::string sheet_title(const FramesOptions& o) {
    return o.file == "-" ? std::string("standard input") : std::filesystem::path(o.file).filename().string();
}

int write_sheet(const FramesOptions& o, const fli::ContactSheet& sheet, std::ostream& err) {
    host::Error failure;
    const host::RgbImage& p = sheet.picture();
    if (!host::write_rgb_png(o.sheet, p.width, p.height, p.pixels, &failure)) {
        err << "fli: " << failure.text() << '\n';
        return 1;
    }
    return 0;
}

// A file for the FLIC reader: its frames at their own size, PNGs with the
// palette of each frame or RGB24 of width x height x 3 bytes a frame.
int flic_frames(const FramesOptions& o, std::ostream& err) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!fli::read_whole(o.file, bytes, error)) {
        err << "fli: " << o.file << ": " << error << '\n';
        return 1;
    }
    const uint64_t file_bytes = bytes.size();
    flic::Reader reader;
    if (!fli::open_flic(std::move(bytes), reader, error)) {
        err << "fli: " << o.file << ": " << error << '\n';
        return 1;
    }
    const flic::Header& h = reader.header();
    if (const std::string why = fli::beyond_its_bytes(reader.frame_count(), h.width, h.height, file_bytes);
        !why.empty()) {
        err << "fli: " << o.file << ": " << why << '\n';
        return 1;
    }
    if (!check_targets(o, reader.frame_count(), err)) return 1;
    const bool raw = !o.raw.empty();
    fli::RawTarget target;
    if (raw && !target.open(o.raw, error)) {
        err << "fli: " << o.raw << ": " << error << '\n';
        return 1;
    }
    std::optional<fli::ContactSheet> sheet;
    if (!o.sheet.empty()) {
        sheet.emplace(sheet_title(o), h.width, h.height, fli::display_shape(h),
                      reader.frame_count() - (reader.has_ring() ? 1 : 0), h.frame_ms(), layout(o));
    }
    int status = 0;
    std::vector<uint8_t> rgb;
    while (status == 0 && reader.next(error)) {
        if (sheet) {
            if (!sheet->wants(reader.frame_number())) continue;
            flic::to_rgb(reader.picture(), reader.palette(), rgb);
            sheet->add(reader.frame_number(), rgb);
            continue;
        }
        if (raw) {
            flic::to_rgb(reader.picture(), reader.palette(), rgb);
            if (!host::write_all(target.fd(), rgb)) {
                err << "fli: " << o.raw << ": " << std::strerror(errno) << '\n';
                status = 1;
            }
            continue;
        }
        host::Error failure;
        if (!host::write_indexed_png(frame_path(o, reader.frame_number()), h.width, h.height, reader.picture(),
                                     reader.palette(), &failure)) {
            err << "fli: " << failure.text() << '\n';
            status = 1;
        }
    }
    if (status == 0 && !error.empty()) {
        err << "fli: " << o.file << ": " << h.kind_name() << ": " << error << '\n';
        status = 1;
    }
    if (status == 0 && h.frames == 0) {
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n", o.file);
        status = 1;
    }
    std::string failure;
    if (raw && status == 0 && !target.finish(failure)) {
        err << "fli: " << o.raw << ": " << failure << '\n';
        status = 1;
    }
    if (sheet && status == 0) status = write_sheet(o, *sheet, err);
    return status;
}

}  // namespace

int run_frames(const FramesOptions& o, std::ostream& err) {
    if (const std::string problem = fli::input_problem(o.file); !problem.empty()) {
        err << "fli: " << o.file << ": " << problem << '\n';
        return 1;
    }
    if (fli::for_flic_reader(o.file)) return flic_frames(o, err);
    const bool raw = !o.raw.empty();
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    const fli::DosName name = fli::dos_name(o.file);
    if (!name.problem.empty()) {
        err << "fli: " << o.file << ": " << name.problem << '\n';
        return 1;
    }
    const pc::FarPtr header_block = machine.static_block(fli::kHeaderBlock);
    const int16_t opened = anim_open(name.name, header_block);
    if (opened < 0) {
        err << "fli: " << o.file << ": " << fli::error_text(opened) << '\n';
        return 1;
    }
    const auto handle = uint16_t(opened);
    const AnimHeader header = anim_header_load(header_block);
    const uint32_t total = fli::frames_in_file(header.frames);

    if (!check_targets(o, total, err)) {
        file_close(handle);
        return 1;
    }
    fli::RawFrameWriter out;
    std::string error;
    if (raw && !out.open(o.raw, error)) {
        err << "fli: " << o.raw << ": " << error << '\n';
        file_close(handle);
        return 1;
    }

    // The library decodes onto display_screen's pixels and colour map in memory;
    // without the hardware flag it neither waits for the retrace nor touches the DAC.
    const Screen screen = screen_load(display_screen());
    // PORT: until its first colour chunk a file shows the adapter's palette after
    // the mode set, as the player shows it, not the library's own colour map.
    colour_map_store(screen.colour_map, pc::default_dac(0x13));
    const auto pixels = std::as_const(machine.memory()).bytes(screen.pixels, SCREEN_PIXELS);
    const auto map = std::as_const(machine.memory()).bytes(screen.colour_map, COLOUR_MAP_SIZE);
    std::optional<fli::ContactSheet> sheet;
    if (!o.sheet.empty()) {
        sheet.emplace(sheet_title(o), SCREEN_WIDTH, SCREEN_HEIGHT, fli::Shape{4, 3}, std::max<uint32_t>(header.frames, 1),
                      fli::speed_ms(header.speed), layout(o));
    }
    std::vector<uint8_t> rgb;
    int status = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        if (const int16_t r = anim_read_frame(handle, display_screen(), 0); r < 0) {
            err << fmt::format("fli: {}: {}: {}\n", o.file, fli::frame_label(n, header.frames), fli::error_text(r));
            status = 1;
            break;
        }
        if (sheet) {
            if (!sheet->wants(n)) continue;
            const auto palette =
                host::palette_from_dac(std::span<const uint8_t, COLOUR_MAP_SIZE>(map.data(), COLOUR_MAP_SIZE));
            flic::to_rgb(pixels, palette, rgb);
            sheet->add(n, rgb);
            continue;
        }
        if (raw) {
            if (!out.push(pixels, map)) break;  // finish says why
            continue;
        }
        const auto palette = host::palette_from_dac(std::span<const uint8_t, COLOUR_MAP_SIZE>(map.data(), COLOUR_MAP_SIZE));
        const std::filesystem::path path = frame_path(o, n);
        host::Error failure;
        if (!host::write_indexed_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, pixels, palette, &failure)) {
            err << "fli: " << failure.text() << '\n';
            status = 1;
            break;
        }
    }
    file_close(handle);
    if (status == 0 && header.frames == 0) {
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n",
                           o.file);
        status = 1;
    }
    if (sheet && status == 0) status = write_sheet(o, *sheet, err);
    // Raw frames are one file: whole, or not made.
    if (raw && status != 0) out.abandon();
    if (raw && status == 0 && !out.finish(error)) {
        err << "fli: " << o.raw << ": " << error << '\n';
        status = 1;
    }
    return status;
}

void add_frames_command(CLI::App& app) {
    auto o = std::make_shared<FramesOptions>();
    CLI::App* sub = app.add_subcommand(
        "frames", "Decode every frame, the ring frame last, into PNGs or raw RGB24, or draw a contact sheet");
    sub->add_option("FILE", o->file, "The FLI or FLC file")->required();
    CLI::Option* directory =
        sub->add_option("OUTDIR", o->directory, "Write OUTDIR/frame-0001.png and on");
    CLI::Option* sheet =
        sub->add_option("--sheet", o->sheet,
                        "Write a contact sheet instead: every Nth frame at its shape on the screen, with its number "
                        "and time, in one PNG")
            ->type_name("OUT.png");
    sub->add_option("--every", o->every, "On the sheet, every Nth frame (default: as many as fill about 48 places)")
        ->type_name("N")
        ->check(CLI::Range(1u, 65535u))
        ->needs(sheet);
    sub->add_option("--columns", o->columns, "On the sheet, this many frames a row (default 6)")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u))
        ->needs(sheet);
    CLI::Option* raw = sub->add_option("--raw", o->raw,
                                       "Write RGB24 frames (320x200, or the file's own size) back to back into OUT "
                                       "(- for standard output)")
                           ->type_name("OUT");
    directory->excludes(raw);
    sheet->excludes(directory)->excludes(raw);
    sub->callback([o] {
        if (o->directory.empty() && o->raw.empty() && o->sheet.empty()) {
            throw CLI::RequiredError("OUTDIR, --raw OUT or --sheet OUT.png");
        }
        if (const int status = run_frames(*o, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
