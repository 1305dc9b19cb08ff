// fli frames FILE OUTDIR | --raw OUT | --sheet OUT.png: the frames of one loop (with
// --ring the ring frame last, which shows frame 1 again), decoded by the library's
// own reader (FLC and FLI of other sizes by the FLIC reader, at their own size), as
// indexed PNGs, as RGB24 bytes back to back, or every Nth frame on a contact sheet.
// The ring frame is decoded either way, so that a damaged one is said.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "apps/cli_outputs.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "apps/fli/frame_folder.h"
#include "apps/fli/pace.h"
#include "apps/fli/raw_frames.h"
#include "apps/fli/sheet.h"
#include "apps/fli/sinks.h"
#include "apps/fli/sources.h"
#include "host/files/input_file.h"
#include "host/files/new_file.h"
#include "host/files/paths.h"
#include "host/files/png_writer.h"
#include "host/files/write_all.h"
#include "host/system/progress_line.h"
#include "pc/core/machine.h"
#include "pc/devices/vga.h"

namespace {

// What a run has written, for its closing line, and its progress line.
struct Written {
    // With --quiet the progress line is switched off here, so the loops can call show without
    // asking.
    Written(const FramesOptions& o, std::ostream& err)
        : progress("fli frames", host::ProgressLine::Unit::frames, !o.quiet, err) {}
    host::ProgressLine progress;
    // Frames written, not frames read. For a folder it also numbers the files, so their names run
    // from 1 without a gap.
    uint64_t frames = 0;
    uint64_t bytes = 0;
    // The library's size, for the run that uses it; flic_frames puts the file's own size here, and
    // write_sheet that of the whole sheet.
    int width = SCREEN_WIDTH;
    int height = SCREEN_HEIGHT;
};

// The closing line: on standard output, unless it carries the frames.
void say_written(const FramesOptions& o, Written& w, std::ostream& err) {
    // Done even when the run is quiet, and before the closing line, so that the two do not share a
    // line on the terminal.
    w.progress.clear();
    if (o.quiet) return;
    if (!o.sheet.empty()) {
        (o.sheet == "-" ? err : std::cout) << fmt::format("{}: a contact sheet of {} frame{}, {}x{} as PNG, {} bytes\n",
                                                          fli::shown_name(o.sheet), w.frames, w.frames == 1 ? "" : "s",
                                                          w.width, w.height, w.bytes);
        return;
    }
    if (o.raw.empty()) {
        std::cout << fli::frames_summary(o.directory, w.frames, w.width, w.height, w.bytes) << '\n';
        return;
    }
    (o.raw == "-" ? err : std::cout) << fmt::format("{}: {} frame{} of {}x{} as RGB24, {} bytes\n",
                                                    fli::shown_name(o.raw), w.frames, w.frames == 1 ? "" : "s",
                                                    w.width, w.height, w.bytes);
}

// The animation is read while the frames are written: none may replace it. Then
// the folder is made ready; false once err has said why not.
bool check_targets(const FramesOptions& o, const std::string& input, std::ostream& err) {
    // The command line lets only one of the two be given; when both are empty the target is the
    // folder.
    const std::string& one = o.sheet.empty() ? o.raw : o.sheet;
    if (!one.empty()) {
        if (one != "-" && host::same_file(one, input)) {
            err << "fli: " << one << ": the output would overwrite the input\n";
            return false;
        }
        return true;
    }
    if (o.directory == "-") {
        err << "fli: -: a folder of frames cannot be standard output (--raw - writes the frames there)\n";
        return false;
    }
    // With replace this deletes the frames already there, so both callers come here only once the
    // input has been opened and its header read.
    const host::Error refused = fli::prepare_frame_folder(o.directory, {input}, o.replace);
    if (!refused.empty()) err << "fli: " << refused.text() << '\n';
    return refused.empty();
}

// Whether frame n, of the frames the file holds, is written.
bool written(const FramesOptions& o, bool ring) { return !ring || o.ring; }

fli::SheetLayout layout(const FramesOptions& o) { return {o.every, o.columns}; }

// Named after o.file, not after the path that is read, which for standard input is that of a kept
// copy.
std::string sheet_title(const FramesOptions& o) {
    return o.file == "-" ? std::string("standard input") : std::filesystem::path(o.file).filename().string();
}

// The sheet's file, made before any work so that one that is there is refused then.
bool open_sheet(const FramesOptions& o, host::NewFile& file, std::ostream& err) {
    host::Error error;
    // Without --sheet this is true at once and file stays unmade.
    if (o.sheet.empty() || file.create(o.sheet, host::NewFile::Streams::written, error, existing_outputs(o.replace))) {
        return true;
    }
    err << "fli: " << error.text() << '\n';
    return false;
}

// Encodes the finished sheet in memory, writes it to the file that open_sheet made, and commits
// that last, once all the bytes are in it. Returns the exit status; a failure has then been said
// on err.
int write_sheet(const FramesOptions& o, const fli::ContactSheet& sheet, host::NewFile& file, Written& w,
                std::ostream& err) {
    host::Error failure;
    const host::RgbImage& p = sheet.picture();
    const std::vector<uint8_t> png = host::encode_rgb_png(p.width, p.height, p.pixels, &failure);
    if (png.empty()) {
        err << "fli: " << o.sheet << ": " << failure.reason << '\n';
        return 1;
    }
    if (!host::write_all(file.fd(), png)) {
        err << "fli: " << o.sheet << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    if (!file.commit(failure)) {
        err << "fli: " << failure.text() << '\n';
        return 1;
    }
    // From here the closing line speaks of the sheet, not of a single frame; w.frames still counts
    // the frames drawn on it.
    w.width = p.width;
    w.height = p.height;
    w.bytes = png.size();
    return 0;
}

// A file for the FLIC reader: its frames at their own size, PNGs with the
// palette of each frame or RGB24 of width x height x 3 bytes a frame.
int flic_frames(const FramesOptions& o, const std::string& input, std::ostream& err) {
    // Opens the reader, checks the header's claims and the targets, then takes frame after frame
    // to one of three places: the sheet, the raw file or a PNG in the folder. The raw file and the
    // sheet are completed only after the loop, when the status is known.
    std::string error;
    flic::Reader reader;
    if (!fli::open_flic(input, reader, error)) {
        err << "fli: " << o.file << ": " << error << '\n';
        return 1;
    }
    const flic::Header& h = reader.header();
    // Asked before a target is made or an old frame deleted, so a file refused here leaves the
    // outputs as they were.
    if (const std::string why = fli::beyond_its_bytes(reader.frame_count(), h.width, h.height, reader.file_size());
        !why.empty()) {
        err << "fli: " << o.file << ": " << why << '\n';
        return 1;
    }
    if (!check_targets(o, input, err)) return 1;
    const bool raw = !o.raw.empty();
    fli::RawFrameWriter out;
    if (raw && !out.open(o.raw, error, existing_outputs(o.replace))) {
        err << "fli: " << o.raw << ": " << error << '\n';
        return 1;
    }
    host::NewFile sheet_file;
    if (!open_sheet(o, sheet_file, err)) return 1;
    std::optional<fli::ContactSheet> sheet;
    if (!o.sheet.empty()) {
        // The sheet is laid out for the frames of one loop, without the ring frame, and its times
        // come from the header's frame time.
        sheet.emplace(sheet_title(o), h.width, h.height, fli::display_shape(h),
                      reader.frame_count() - (reader.has_ring() ? 1 : 0), h.frame_ms(), layout(o));
    }
    Written w(o, err);
    w.width = h.width;
    w.height = h.height;
    // The end of the progress line in the unit that the loop counts. For 10 frames and a ring
    // frame, a folder or raw file without --ring counts 10 written; with --ring it is 11, and a
    // sheet counts all 11 read.
    const double total = double(reader.frame_count() - (reader.has_ring() && !o.ring && !sheet ? 1 : 0));
    int status = 0;
    // Kept apart from error, which after the loop tells a damaged frame from the plain end of the
    // file.
    std::string raw_failure;
    std::vector<uint8_t> rgb;  // a frame of the sheet
    // next is false both at the end and on a failure; only a failure leaves a text in error.
    // Setting status inside the loop ends it here as well.
    while (status == 0 && reader.next(error)) {
        if (sheet) {
            w.progress.show(double(reader.frame_number()), total, "frame");
            // The frame is decoded by now even when the sheet skips it: later frames store only
            // their changes to the picture before them.
            if (!sheet->wants(reader.frame_number())) continue;
            flic::to_rgb(reader.picture(), reader.palette(), rgb);
            sheet->add(reader.frame_number(), rgb);
            ++w.frames;
            continue;
        }
        if (!written(o, reader.is_ring())) continue;
        ++w.frames;
        w.progress.show(double(w.frames), total, "frame");
        if (raw) {
            if (!out.write(reader.picture(), reader.palette(), raw_failure)) {
                w.progress.clear();
                err << "fli: " << o.raw << ": " << raw_failure << '\n';
                status = 1;
            }
            // Widened before the multiplication, as the largest 16-bit sizes give more than 32
            // bits can hold.
            w.bytes += uint64_t(h.width) * h.height * 3;
            continue;
        }
        host::Error failure;
        const std::filesystem::path path = fli::frame_file(o.directory, w.frames);
        if (!host::write_indexed_png(path, h.width, h.height, reader.picture(), reader.palette(), &failure)) {
            w.progress.clear();
            err << "fli: " << failure.text() << '\n';
            status = 1;
        }
        std::error_code ec;
        w.bytes += std::filesystem::file_size(path, ec);
    }
    w.progress.clear();
    if (status == 0 && !error.empty()) {
        err << "fli: " << o.file << ": " << h.kind_name() << ": " << error << '\n';
        status = 1;
    }
    // Stands before the output is completed on purpose: with the status at 1 a raw file is
    // abandoned and a sheet is not written, while a PNG of frame 1 stays in its folder.
    if (status == 0 && h.frames == 0) {
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n", o.file);
        status = 1;
    }
    // Raw frames are one file: whole, or not made.
    if (raw && status != 0) out.abandon();
    // finish can fail as well, so its result still decides the status and whether the closing line
    // is printed.
    if (raw && status == 0 && !out.finish(raw_failure)) {
        err << "fli: " << o.raw << ": " << raw_failure << '\n';
        status = 1;
    }
    if (sheet && status == 0) status = write_sheet(o, *sheet, sheet_file, w, err);
    if (status == 0) say_written(o, w, err);
    return status;
}

}  // namespace

// Turns FILE into a path that can be read, then leaves it to flic_frames or plays it through the
// library on a virtual PC: open, check the targets, decode and write each frame, close, complete
// the output. Returns 0 or 1, and whatever failed has been said on err.
int run_frames(const FramesOptions& o, std::ostream& err) {
    if (const std::string problem = fli::input_problem(o.file); !problem.empty()) {
        err << "fli: " << o.file << ": " << problem << '\n';
        return 1;
    }
    // Lives to the end of the run, since input may be the path of the copy that it keeps, and both
    // ways of reading go by that path.
    host::KeptInput kept;
    std::string error;
    const std::string input = fli::readable_input(o.file, kept, error);
    if (input.empty()) {
        err << "fli: " << o.file << ": " << error << '\n';
        return 1;
    }
    // Decided before a machine is made, as the FLIC reader needs none.
    if (fli::for_flic_reader(input)) return flic_frames(o, input, err);
    const bool raw = !o.raw.empty();
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    // dos_name and error_text find the machine through pc::machine(), so the scope has to stand
    // before either is called and last until the final message.
    pc::MachineScope scope(machine);
    const fli::DosName name = fli::dos_name(input);
    if (!name.problem.empty()) {
        err << "fli: " << o.file << ": " << name.problem << '\n';
        return 1;
    }
    const pc::FarPtr header_block = machine.static_block(fli::kHeaderBlock);
    const int16_t opened = anim_open(name.name, header_block);
    // One value carries both results: a negative one is the library's error code, any other is the
    // file's handle.
    if (opened < 0) {
        err << "fli: " << o.file << ": " << fli::error_text(opened) << '\n';
        return 1;
    }
    // From here an early return has to close handle first; failures in the loop break out instead
    // and reach the close behind it.
    const auto handle = uint16_t(opened);
    const AnimHeader header = anim_header_load(header_block);
    const uint32_t total = fli::frames_in_file(header.frames);

    if (!check_targets(o, input, err)) {
        file_close(handle);
        return 1;
    }
    fli::RawFrameWriter out;
    if (raw && !out.open(o.raw, error, existing_outputs(o.replace))) {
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
    // Both are views into the machine's memory, taken once. Each anim_read_frame below changes
    // what they show, so a frame must be used before the next is read.
    const auto pixels = std::as_const(machine.memory()).bytes(screen.pixels, SCREEN_PIXELS);
    const auto map = std::as_const(machine.memory()).bytes(screen.colour_map, COLOUR_MAP_SIZE);
    host::NewFile sheet_file;
    if (!open_sheet(o, sheet_file, err)) {
        file_close(handle);
        return 1;
    }
    std::optional<fli::ContactSheet> sheet;
    if (!o.sheet.empty()) {
        // At least 1, so that a header that counts no frames still gives the sheet something to be
        // laid out for.
        sheet.emplace(sheet_title(o), SCREEN_WIDTH, SCREEN_HEIGHT, fli::Shape{4, 3}, std::max<uint32_t>(header.frames, 1),
                      fli::speed_ms(header.speed), layout(o));
    }
    std::vector<uint8_t> rgb;
    Written w(o, err);
    // With a count of 0 the single frame is frame 1 and also the last; without this test it would
    // pass for the ring frame and be left out.
    const bool has_ring = header.frames != 0;
    // As in flic_frames: frames written for a folder or a raw file, frames read for a sheet.
    const double shown = double(total - (has_ring && !o.ring && !sheet ? 1 : 0));
    int status = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        // Reads the next frame from handle over the last one on the same screen, so the frames
        // must be taken in order and none can be skipped, wanted or not.
        if (const int16_t r = anim_read_frame(handle, display_screen(), 0); r < 0) {
            w.progress.clear();
            err << fmt::format("fli: {}: {}: {}\n", o.file, fli::frame_label(n, header.frames), fli::error_text(r));
            status = 1;
            break;
        }
        // Converted anew for each frame, since a colour chunk may have changed the map.
        const auto palette = host::palette_from_dac(std::span<const uint8_t, COLOUR_MAP_SIZE>(map.data(), COLOUR_MAP_SIZE));
        if (sheet) {
            w.progress.show(double(n), shown, "frame");
            if (!sheet->wants(n)) continue;
            flic::to_rgb(pixels, palette, rgb);
            sheet->add(n, rgb);
            ++w.frames;
            continue;
        }
        if (!written(o, has_ring && n == total)) continue;
        ++w.frames;
        w.progress.show(double(w.frames), shown, "frame");
        if (raw) {
            if (!out.write(pixels, palette, error)) {
                w.progress.clear();
                err << "fli: " << o.raw << ": " << error << '\n';
                status = 1;
                break;
            }
            // 320 x 200 x 3, or 192000 bytes a frame.
            w.bytes += uint64_t(SCREEN_PIXELS) * 3;
            continue;
        }
        // Numbered by frames written, which here equals n, as the only frame that can be left out
        // is the last.
        const std::filesystem::path path = fli::frame_file(o.directory, w.frames);
        host::Error failure;
        if (!host::write_indexed_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, pixels, palette, &failure)) {
            w.progress.clear();
            err << "fli: " << failure.text() << '\n';
            status = 1;
            break;
        }
        std::error_code ec;
        w.bytes += std::filesystem::file_size(path, ec);
    }
    // Reached by a full run and by each break alike, so the line is cleared and the file closed in
    // one place.
    w.progress.clear();
    file_close(handle);
    // Only now, so that frame 1 is decoded and its own error, if it has one, is reported in place
    // of this one. The status set here also keeps a raw file or a sheet from being completed.
    if (status == 0 && header.frames == 0) {
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n",
                           o.file);
        status = 1;
    }
    if (sheet && status == 0) status = write_sheet(o, *sheet, sheet_file, w, err);
    // Raw frames are one file: whole, or not made.
    if (raw && status != 0) out.abandon();
    if (raw && status == 0 && !out.finish(error)) {
        err << "fli: " << o.raw << ": " << error << '\n';
        status = 1;
    }
    if (status == 0) say_written(o, w, err);
    return status;
}

void add_frames_command(CLI::App& app) {
    // Shared with the callback: the parser fills these fields and runs the callback after this
    // function has returned.
    auto o = std::make_shared<FramesOptions>();
    CLI::App* sub = app.add_subcommand(
        "frames",
        "Decode the frames of one loop into PNGs or raw RGB24 (the ring frame too with --ring), or draw a contact sheet");
    sub->add_option("FILE", o->file, "The FLI or FLC file (- for standard input)")->required();
    CLI::Option* directory = sub->add_option(
        "OUTDIR", o->directory,
        "Write OUTDIR/frame-0001.png and on; a folder that holds frames already is refused without -y");
    CLI::Option* sheet =
        sub->add_option("--sheet", o->sheet,
                        "Write a contact sheet instead: every Nth frame at its shape on the screen, with its number "
                        "and time, in one PNG (- for standard output)")
            ->type_name("OUT.png");
    // needs refuses --every and --columns without --sheet, where they would have no effect.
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
    // These refuse two targets at once, and the callback refuses none at all, so run_frames starts
    // with exactly one.
    directory->excludes(raw);
    sheet->excludes(directory)->excludes(raw);
    CLI::Option* ring =
        sub->add_flag("--ring", o->ring, "Write the ring frame too, last (it shows frame 1 again, as the player loops)");
    // A sheet shows one loop, so there is no place on it for a frame that repeats frame 1.
    sheet->excludes(ring);
    add_yes_flag(*sub, o->replace);
    add_quiet_flag(*sub, o->quiet);
    sub->callback([o] {
        if (o->directory.empty() && o->raw.empty() && o->sheet.empty()) {
            throw CLI::RequiredError("OUTDIR, --raw OUT or --sheet OUT.png");
        }
        if (const int status = run_frames(*o, std::cerr); status != 0) {
            // run_frames has already said what went wrong; the exception only carries the exit
            // status out through the parser.
            throw CLI::RuntimeError(status);
        }
    });
}
