// fli info FILE...: the header's fields, one line per frame with its chunks, and the
// library's verdict on the file (or the FLIC reader's, for FLC and FLI of another
// size than 320x200).
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "anim/clock.h"
#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "host/files/write_all.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"

namespace {

// One clock unit is 1/256 of a BIOS tick of 65,536 timer periods.
constexpr double kMsPerClockUnit = CYCLES_PER_CLOCK_UNIT * 1000.0 / pc::kPitHz;

std::string chunk_name(uint16_t type) {
    switch (type) {
        case FLI_COLOR: return "FLI_COLOR";
        case FLI_LC: return "FLI_LC";
        case FLI_BLACK: return "FLI_BLACK";
        case FLI_BRUN: return "FLI_BRUN";
        case FLI_COPY: return "FLI_COPY";
        default: return fmt::format("type {} (passed over)", type);
    }
}

std::string speed_line(int16_t speed, uint16_t frames) {
    const int16_t delay = anim_frame_delay(speed);
    if (delay <= 0) {
        return fmt::format("{}: {} clock units, no wait: frames follow as fast as they are read",
                           speed, delay);
    }
    const double ms = delay * kMsPerClockUnit;
    return fmt::format("{}: {} clock units, {:.2f} ms a frame ({:.2f} frames a second); "
                       "one loop of {} frames {:.3f} s",
                       speed, delay, ms, 1000.0 / ms, frames, ms * frames / 1000.0);
}

// The host file's bytes at an offset, read on demand: what the listing shows is
// taken from the file itself, bounded by its length.
class HostFile {
public:
    explicit HostFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        if (ec || !in_) size_ = 0;
    }
    uint64_t size() const { return size_; }
    std::vector<uint8_t> read(uint64_t offset, uint64_t length) {
        if (offset >= size_) return {};
        length = std::min(length, size_ - offset);
        std::vector<uint8_t> bytes(length);
        in_.clear();
        in_.seekg(std::streamoff(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length));
        bytes.resize(size_t(std::max<std::streamsize>(0, in_.gcount())));
        return bytes;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// The chunks of one frame, as the decoder walks them.
std::string chunk_list(const FrameHeader& frame, const std::vector<uint8_t>& body) {
    if (frame.size == FRAME_HEADER_SIZE) {
        return frame.chunks == 0 ? "0" : fmt::format("{}, no body: nothing is decoded", frame.chunks);
    }
    std::string text = fmt::format("{}", frame.chunks);
    size_t at = 0;
    for (int16_t i = 0; i < frame.chunks; ++i) {
        text += i == 0 ? ": " : ", ";
        if (body.size() - at < CHUNK_HEADER_SIZE) {
            text += fmt::format("{} past the end of the body", frame.chunks - i);
            break;
        }
        const ChunkHeader chunk =
            chunk_header_from_bytes(std::span<const uint8_t>(body).subspan(at, CHUNK_HEADER_SIZE));
        text += fmt::format("{} {}", chunk_name(chunk.type), chunk.size);
        if (chunk.size < CHUNK_HEADER_SIZE) {
            text += " (shorter than its header: the rest is lost)";
            break;
        }
        if (chunk.size > body.size() - at) {
            text += " (cut short by the end of the body)";
            break;
        }
        at += chunk.size;
    }
    return text;
}

std::string flic_speed_line(const flic::Header& h, uint32_t frames) {
    const std::string unit = h.kind == flic::Kind::Flc ? "ms" : "/70 s";
    if (h.speed == 0) return fmt::format("0 {}: no wait, frames follow as fast as they are read", unit);
    const double ms = h.frame_ms();
    if (h.kind == flic::Kind::Flc) {
        return fmt::format("{} ms a frame ({:.2f} frames a second); one loop of {} frames {:.3f} s", h.speed,
                           1000.0 / ms, frames, ms * frames / 1000.0);
    }
    return fmt::format("{}/70 s, {:.2f} ms a frame ({:.2f} frames a second); one loop of {} frames {:.3f} s",
                       h.speed, ms, 1000.0 / ms, frames, ms * frames / 1000.0);
}

std::string flic_chunk_list(const flic::FrameInfo& frame) {
    std::string text = fmt::format("{}", frame.chunks);
    for (size_t i = 0; i < frame.found.size(); ++i) {
        const flic::FrameInfo::Chunk& c = frame.found[i];
        text += fmt::format("{}{} {}", i == 0 ? ": " : ", ", flic::chunk_name(c.type), c.size);
        if (c.cut) text += " (cut short by the end of the frame)";
    }
    if (frame.found.size() < frame.chunks) {
        text += fmt::format("{}{} not there", frame.found.empty() ? ": " : ", ", frame.chunks - frame.found.size());
    }
    return text;
}

// The listing of a file for the FLIC reader: its header, every frame the walk
// reads with its chunks, and the reader's verdict.
int flic_info(const std::string& name, std::vector<uint8_t> bytes, std::ostream& out, std::ostream& err) {
    const uint64_t length = bytes.size();
    out << fmt::format("file    {}, {} bytes\n", name, length);
    flic::Reader reader;
    std::string error;
    if (!fli::open_flic(std::move(bytes), reader, error)) {
        out << "verdict: " << error << '\n';
        err << "fli: " << name << ": " << error << '\n';
        return 1;
    }
    const flic::Header& h = reader.header();
    out << fmt::format("kind    {}\n", h.kind_name());
    if (const std::string note = fli::reading_note(h, true); !note.empty()) out << "reading " << note << '\n';
    out << fmt::format("size    {}{}\n", h.size, h.size == length ? "" : " (not the file's length)");
    out << fmt::format("frames  {}{}\n", h.frames,
                       h.frames == 0        ? " (unfinished: no ring frame)"
                       : reader.has_ring() ? ", and the ring frame"
                                           : " (the file ends where the ring frame would begin)");
    out << fmt::format("width   {}\nheight  {}\ndepth   {}\nflags   {}\n", h.width, h.height, h.depth, h.flags);
    out << fmt::format("speed   {}\n", flic_speed_line(h, h.frames));
    if (h.kind == flic::Kind::Flc) {
        out << fmt::format("aspect  {}\n", h.aspect_dx != 0 && h.aspect_dy != 0
                                                ? fmt::format("{}:{}", h.aspect_dx, h.aspect_dy)
                                                : std::string("not set (square pixels)"));
        out << fmt::format("offsets frame 1 at {}, frame 2 at {}\n", h.oframe1, h.oframe2);
    }

    out << fmt::format("\n{:>5}      {:>10} {:>10}  chunks\n", "frame", "offset", "size");
    bool read = true;
    uint64_t end = 0;
    while ((read = reader.next(error))) {
        const flic::FrameInfo& f = reader.frame_info();
        out << fmt::format("{:>5} {:4} {:>10} {:>10}  {}\n", reader.frame_number(), reader.is_ring() ? "ring" : "",
                           f.offset, f.size, flic_chunk_list(f));
        end = f.offset + f.size;
    }
    if (!error.empty()) {
        out << "verdict: " << error << '\n';
        err << "fli: " << name << ": " << error << '\n';
        return 1;
    }
    if (h.frames == 0) {
        out << "verdict: frame 1 reads, but the header counts no frames: there is no ring frame\n";
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n", name);
        return 1;
    }
    if (end < length) {
        out << fmt::format("        {} bytes follow the last frame; the player never reads them\n", length - end);
    }
    out << (reader.has_ring() ? "verdict: plays through its ring frame\n"
                              : "verdict: plays, without a ring frame: each round starts again at frame 1\n");
    return 0;
}

// The listing of a file the library reads, named name (the host file may be a
// copy of standard input).
int library_info(const std::string& file, const std::string& shown, std::ostream& out, std::ostream& err) {
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    const fli::DosName name = fli::dos_name(file);
    if (!name.problem.empty()) {
        err << "fli: " << shown << ": " << name.problem << '\n';
        return 1;
    }
    const pc::FarPtr header_block = machine.static_block(fli::kHeaderBlock);
    const int16_t opened = anim_open(name.name, header_block);
    if (opened == ANIM_ERR_NOT_FOUND) {
        err << "fli: " << shown << ": " << fli::error_text(opened) << '\n';
        return 1;
    }

    HostFile host(file);  // the file the library opened: the DOS names it exactly
    const std::vector<uint8_t> head = host.read(0, ANIM_HEADER_SIZE);
    out << fmt::format("file    {}, {} bytes\n", shown, host.size());
    if (head.size() == ANIM_HEADER_SIZE) {
        const AnimHeader h = anim_header_from_bytes(head);
        out << fmt::format("size    {}{}\n", h.size,
                           h.size == host.size() ? "" : " (not the file's length)");
        out << fmt::format("magic   0x{:04X}{}\n", h.magic, h.magic == ANIM_MAGIC ? "" : " (not 0xAF11)");
        out << fmt::format("frames  {}{}\n", h.frames,
                           h.frames == 0 ? " (unfinished: no ring frame)" : ", and the ring frame");
        out << fmt::format("width   {}\nheight  {}\ndepth   {}\n", h.width, h.height, h.depth);
        out << fmt::format("flags   {}{}\n", h.flags,
                           h.flags == ANIM_FLAGS_FINISHED ? " (finished)" : "");
        out << fmt::format("speed   {}\n", speed_line(h.speed, h.frames));
        if (const std::string note = fli::reading_note(flic::header_from_bytes(head), false); !note.empty()) {
            out << "reading " << note << '\n';
        }
    }
    if (opened < 0) {
        out << "verdict: " << fli::error_text(opened) << '\n';
        err << "fli: " << shown << ": " << fli::error_text(opened) << '\n';
        return 1;
    }
    const auto handle = uint16_t(opened);
    const AnimHeader header = anim_header_load(header_block);
    const uint32_t total = fli::frames_in_file(header.frames);

    out << fmt::format("\n{:>5}      {:>10} {:>10}  chunks\n", "frame", "offset", "size");
    uint64_t offset = ANIM_HEADER_SIZE;
    int16_t verdict = ANIM_OK;
    uint32_t failed_at = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        const bool ring = header.frames != 0 && n == total;
        std::string line = fmt::format("{:>5} {:4} {:>10} ", n, ring ? "ring" : "", offset);
        const std::vector<uint8_t> fh = host.read(offset, FRAME_HEADER_SIZE);
        if (fh.size() < FRAME_HEADER_SIZE) {
            line += fh.empty() ? "the file ends here" : fmt::format("the file ends {} bytes in", fh.size());
        } else {
            const FrameHeader frame = frame_header_from_bytes(fh);
            if (frame.magic != FRAME_MAGIC) {
                line += fmt::format("{:>10}  magic 0x{:04X}, not a frame", frame.size, frame.magic);
            } else if (frame.size < FRAME_HEADER_SIZE) {
                line += fmt::format("{:>10}  shorter than its header", frame.size);
            } else {
                const uint64_t length = frame.size - FRAME_HEADER_SIZE;
                const std::vector<uint8_t> body =
                    host.read(offset + FRAME_HEADER_SIZE, std::min<uint64_t>(length, MAX_FRAME_BODY));
                line += fmt::format("{:>10}  {}", frame.size, chunk_list(frame, body));
                if (length > MAX_FRAME_BODY) line += " (the body is larger than one block)";
                if (body.size() < std::min<uint64_t>(length, MAX_FRAME_BODY)) {
                    line += fmt::format(" (the file ends {} bytes into the body)", body.size());
                }
            }
            offset += frame.size;
        }
        out << line << '\n';
        verdict = anim_read_frame(handle, display_screen(), 0);
        if (verdict < 0) {
            failed_at = n;
            break;
        }
    }
    file_close(handle);

    if (verdict < 0) {
        const std::string frame = fli::frame_label(failed_at, header.frames);
        out << fmt::format("verdict: {}: {}\n", frame, fli::error_text(verdict));
        err << fmt::format("fli: {}: {}: {}\n", shown, frame, fli::error_text(verdict));
        return 1;
    }
    if (header.frames == 0) {
        out << "verdict: frame 1 reads, but the header counts no frames: there is no ring frame\n";
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n", shown);
        return 1;
    }
    if (offset < host.size()) {
        out << fmt::format("        {} bytes follow the ring frame; the player never reads them\n",
                           host.size() - offset);
    }
    out << "verdict: plays through its ring frame\n";
    return 0;
}

}  // namespace

int run_info(const std::string& file, std::ostream& out, std::ostream& err) {
    if (const std::string problem = fli::input_problem(file); !problem.empty()) {
        err << "fli: " << file << ": " << problem << '\n';
        return 1;
    }
    if (!fli::for_flic_reader(file)) return library_info(file, file, out, err);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!fli::read_whole(file, bytes, error)) {
        err << "fli: " << file << ": " << error << '\n';
        return 1;
    }
    return flic_info(file, std::move(bytes), out, err);
}

// "-": standard input, as far as an FLI or FLC file on it goes (read_flic_stream);
// the library reads it from a copy in memory.
int run_info_of_input(std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!fli::read_whole("-", bytes, error)) {
        err << "fli: -: " << error << '\n';
        return 1;
    }
    if (fli::for_flic_reader(bytes)) return flic_info("-", std::move(bytes), out, err);
    const int fd = ::memfd_create("fli-input", MFD_CLOEXEC);
    if (fd < 0 || !host::write_all(fd, bytes)) {
        err << "fli: -: cannot keep standard input: " << std::strerror(errno) << '\n';
        if (fd >= 0) ::close(fd);
        return 1;
    }
    const int status = library_info(fmt::format("/proc/self/fd/{}", fd), "-", out, err);
    ::close(fd);
    return status;
}

int run_info_files(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out << '\n';
        const int one = files[i] == "-" ? run_info_of_input(out, err) : run_info(files[i], out, err);
        if (one != 0) status = one;
    }
    return status;
}

void add_info_command(CLI::App& app) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* sub = app.add_subcommand("info", "Show each file's header and frames, and whether it plays");
    sub->add_option("FILE", *files, "FLI or FLC files, one after the other (- for standard input)")->required();
    sub->callback([files] {
        if (const int status = run_info_files(*files, std::cout, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
