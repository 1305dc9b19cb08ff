// fli info FILE...: the header's fields, one line per frame with its chunks, and the
// library's verdict on the file (or the FLIC reader's, for FLC and FLI of another
// size than 320x200); with --json the same as one JSON document
// (docs/schemas/fli-info.schema.json). A file that is neither FLI nor FLC gets no
// fields, only what it is not and its first bytes.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "anim/clock.h"
#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "apps/fli/pace.h"
#include "host/files/write_all.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"

namespace {

using Json = nlohmann::ordered_json;

// A stream that keeps nothing: the text listing, when JSON is asked for instead.
class Discard : public std::streambuf {
protected:
    // not_eof turns even an end-of-file argument into another value, so the stream never takes a
    // discarded character for a failed write.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // All n characters count as written; a smaller number would set the stream's bad bit.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The pace a file is shown at: frames a second as an exact fraction and as a
// decimal, and how long one loop of frames lasts. Null where frames follow as fast
// as they are read (an FLC of speed 0).
Json pace_json(uint64_t numerator, uint64_t denominator, uint64_t frames) {
    // This comes before any division: a zero numerator would make the duration infinite, a zero
    // denominator the rate.
    if (numerator == 0 || denominator == 0) return nullptr;
    // For 1000/40 and 100 frames the common divisor is 40, which gives 25/1: 25 frames a second
    // and 100 * 1 / 25 = 4 seconds.
    const uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    return {{"frames_per_second", {{"numerator", numerator}, {"denominator", denominator}}},
            {"frames_per_second_decimal", double(numerator) / double(denominator)},
            {"duration_seconds", double(frames) * double(denominator) / double(numerator)}};
}

Json chunk_json(uint16_t type, const std::string& name, uint32_t size) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object, not an
    // array; an item of another shape would change that. ordered_json keeps the keys in the order
    // written here.
    return {{"type", type}, {"name", name}, {"size", size}};
}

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
    // The raw speed is shown beside the delay the library makes of it, and the times below come
    // from that delay. A delay of 0 or less returns early, since 1000 / ms has no meaning for it.
    const int16_t delay = anim_frame_delay(speed);
    if (delay <= 0) {
        return fmt::format("{}: {} clock units, no wait: frames follow as fast as they are read",
                           speed, delay);
    }
    // A delay of 256 units is one BIOS tick, about 54.9 ms, which prints as some 18.2 frames a
    // second.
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
        // On an error file_size returns the largest value of its type, so the size is set back to
        // 0 below; every read then returns nothing.
        size_ = std::filesystem::file_size(path, ec);
        if (ec || !in_) size_ = 0;
    }
    uint64_t size() const { return size_; }
    std::vector<uint8_t> read(uint64_t offset, uint64_t length) {
        if (offset >= size_) return {};
        // Bounded before the buffer is made, so a length taken from a damaged header cannot ask
        // for more memory than the file has bytes. In a file of 120 bytes, 128 bytes asked for at
        // offset 100 become 20.
        length = std::min(length, size_ - offset);
        std::vector<uint8_t> bytes(length);
        // A read that came up short leaves the stream failed, and seekg would then do nothing.
        in_.clear();
        in_.seekg(std::streamoff(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length));
        // The result holds just the bytes that arrived, so callers can tell a short read by its
        // size.
        bytes.resize(size_t(std::max<std::streamsize>(0, in_.gcount())));
        return bytes;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// The chunks of one frame, as the decoder walks them; each also into chunks, and
// what is wrong with them into problems.
std::string chunk_list(const FrameHeader& frame, const std::vector<uint8_t>& body, Json& chunks, Json& problems) {
    // A frame that is all header has no chunks to walk, so it returns here. It is a problem only
    // when the header counts chunks all the same.
    if (frame.size == FRAME_HEADER_SIZE) {
        if (frame.chunks != 0) problems.push_back("no body: nothing is decoded");
        return frame.chunks == 0 ? "0" : fmt::format("{}, no body: nothing is decoded", frame.chunks);
    }
    std::string text = fmt::format("{}", frame.chunks);
    // at never passes the end of the body: the checks below leave the loop before a chunk could
    // carry it further. So body.size() - at cannot wrap.
    size_t at = 0;
    for (int16_t i = 0; i < frame.chunks; ++i) {
        text += i == 0 ? ": " : ", ";
        // No room for another chunk header: this chunk and all after it are reported as one
        // number. With 3 chunks counted and a body that ends after the first, i is 1 and the text
        // says 2.
        if (body.size() - at < CHUNK_HEADER_SIZE) {
            text += fmt::format("{} past the end of the body", frame.chunks - i);
            problems.push_back(fmt::format("{} chunks past the end of the body", frame.chunks - i));
            break;
        }
        const ChunkHeader chunk =
            chunk_header_from_bytes(std::span<const uint8_t>(body).subspan(at, CHUNK_HEADER_SIZE));
        // The chunk is listed before its size is judged, so a damaged one still shows in the text
        // and the JSON with the size it claims.
        text += fmt::format("{} {}", chunk_name(chunk.type), chunk.size);
        chunks.push_back(chunk_json(chunk.type, chunk_name(chunk.type), chunk.size));
        // The size includes the header, so a smaller one gives no place for the next chunk; a size
        // of 0 would have the same header read again on each turn.
        if (chunk.size < CHUNK_HEADER_SIZE) {
            text += " (shorter than its header: the rest is lost)";
            problems.push_back("a chunk shorter than its header: the rest is lost");
            break;
        }
        if (chunk.size > body.size() - at) {
            text += " (cut short by the end of the body)";
            problems.push_back("a chunk cut short by the end of the body");
            break;
        }
        at += chunk.size;
    }
    return text;
}

// Why the first bytes of a file make it no FLI or FLC file: its magic (bytes 4 and
// 5) is neither, or it is too short to have one; empty when it is one.
std::string not_flic(std::span<const uint8_t> head) {
    if (head.size() >= 6) {
        // The magic is little-endian: bytes 11 AF make 0xAF11. A file that starts with "GIF89a"
        // has 39 61 there, which makes 0x6139 and falls through to the message.
        const uint16_t magic = uint16_t(head[4] | head[5] << 8);
        if (magic == ANIM_MAGIC || magic == flic::kFlcMagic) return {};
    }
    if (head.empty()) return "not an FLI or FLC file: it is empty";
    std::string hex, shown;
    // One to five bytes come here too, without a magic to test, and all of them are shown; a
    // longer file shows its first eight.
    const size_t n = std::min<size_t>(head.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        hex += fmt::format("{}{:02X}", i == 0 ? "" : " ", head[i]);
        // Bytes outside printable ASCII become a dot, so the text keeps one character for each
        // byte of the hex.
        shown += head[i] >= 0x20 && head[i] < 0x7F ? char(head[i]) : '.';
    }
    return fmt::format("not an FLI or FLC file (an FLI has AF11 at byte 4, an FLC AF12): it starts {} \"{}\"", hex,
                       shown);
}

std::string flic_speed_line(const flic::Header& h, uint32_t frames) {
    const std::string unit = h.kind == flic::Kind::Flc ? "ms" : "/70 s";
    // Handled first because the lines below divide by the frame's time.
    if (h.speed == 0) return fmt::format("0 {}: no wait, frames follow as fast as they are read", unit);
    const double ms = h.frame_ms();
    if (h.kind == flic::Kind::Flc) {
        return fmt::format("{} ms a frame ({:.2f} frames a second); one loop of {} frames {:.3f} s", h.speed,
                           1000.0 / ms, frames, ms * frames / 1000.0);
    }
    return fmt::format("{}/70 s, {:.2f} ms a frame ({:.2f} frames a second); one loop of {} frames {:.3f} s",
                       h.speed, ms, 1000.0 / ms, frames, ms * frames / 1000.0);
}

std::string flic_chunk_list(const flic::FrameInfo& frame, Json& chunks, Json& problems) {
    std::string text = fmt::format("{}", frame.chunks);
    // The reader has walked the frame already, so unlike chunk_list this only reports: found holds
    // the chunks it came upon, and cut marks one that runs past the frame.
    for (size_t i = 0; i < frame.found.size(); ++i) {
        const flic::FrameInfo::Chunk& c = frame.found[i];
        text += fmt::format("{}{} {}", i == 0 ? ": " : ", ", flic::chunk_name(c.type), c.size);
        chunks.push_back(chunk_json(c.type, flic::chunk_name(c.type), c.size));
        if (c.cut) {
            text += " (cut short by the end of the frame)";
            problems.push_back("a chunk cut short by the end of the frame");
        }
    }
    // The header may count more chunks than were found. With 4 counted and 2 found the line ends
    // in ", 2 not there"; with none found the remark follows the count after a colon.
    if (frame.found.size() < frame.chunks) {
        text += fmt::format("{}{} not there", frame.found.empty() ? ": " : ", ", frame.chunks - frame.found.size());
        problems.push_back(fmt::format("{} chunks not there", frame.chunks - frame.found.size()));
    }
    return text;
}

Json frame_json(uint32_t number, bool ring, uint64_t offset) {
    // Size and chunk count stay null until a frame header has been read, so a frame missing from
    // the file is told apart from one whose header says 0. The two arrays exist from the start,
    // empty when there is nothing to report.
    return {{"number", number}, {"ring", ring}, {"offset", offset}, {"size", nullptr}, {"chunk_count", nullptr},
            {"chunks", Json::array()}, {"problems", Json::array()}};
}

// The verdict, said on the listing, in the JSON and (when it is a failure) on err.
void verdict(Json& j, std::ostream& out, bool plays, const std::string& text) {
    // Only the listing and the JSON are written here. Callers write the line on err themselves,
    // since it names the file and may be worded differently.
    out << "verdict: " << text << '\n';
    j["verdict"] = {{"plays", plays}, {"text", text}};
}

// The listing of a file for the FLIC reader: its header, every frame the walk
// reads with its chunks, and the reader's verdict.
int flic_info(const std::string& name, std::unique_ptr<flic::Source> source, std::ostream& out, std::ostream& err,
              Json& j) {
    // Taken before source is moved into the reader; the header's size and the end of the last
    // frame are compared with it later.
    const uint64_t length = source->size();
    out << fmt::format("file    {}, {} bytes\n", name, length);
    flic::Reader reader;
    std::string error;
    // On failure the JSON gets a verdict but no header or frames, as there is no header to rely
    // on.
    if (!fli::open_flic(std::move(source), reader, error)) {
        verdict(j, out, false, error);
        err << "fli: " << name << ": " << error << '\n';
        return 1;
    }
    const flic::Header& h = reader.header();
    j["kind"] = h.kind_name();
    j["reader"] = "flic";
    j["header"] = {{"size", h.size},     {"magic", h.magic}, {"frames", h.frames}, {"width", h.width},
                   {"height", h.height}, {"depth", h.depth}, {"flags", h.flags},   {"speed", h.speed}};
    j["speed_unit"] = h.kind == flic::Kind::Flc ? "ms" : "1/70 s";
    if (h.kind == flic::Kind::Flc) {
        j["header"]["aspect_dx"] = h.aspect_dx;
        j["header"]["aspect_dy"] = h.aspect_dy;
        j["header"]["oframe1"] = h.oframe1;
        j["header"]["oframe2"] = h.oframe2;
    }
    // A header that counts no frames still has its pace worked out for one.
    const uint64_t loop = h.frames == 0 ? 1 : h.frames;
    // The unit depends on the kind: an FLC speed of 40 is 1000/40, or 25 frames a second, and an
    // FLI speed of 5 is 70/5, or 14.
    j["pace"] = h.speed == 0 ? Json(nullptr)
                : h.kind == flic::Kind::Flc ? pace_json(1000, h.speed, loop)
                                            : pace_json(70, h.speed, loop);
    // The ring frame is not in this count; ring_frame tells whether there is one, and frames lists
    // it as an entry of its own.
    j["frame_count"] = loop;
    j["ring_frame"] = reader.has_ring();
    j["frames"] = Json::array();
    out << fmt::format("kind    {}\n", h.kind_name());
    if (const std::string note = fli::reading_note(h, true); !note.empty()) {
        j["reading"] = note;
        out << "reading " << note << '\n';
    }
    // A header size that differs from the file's length is only remarked on; it does not change
    // the verdict.
    out << fmt::format("size    {}{}\n", h.size, h.size == length ? "" : " (not the file's length)");
    out << fmt::format("frames  {}{}\n", h.frames,
                       h.frames == 0        ? " (unfinished: no ring frame)"
                       : reader.has_ring() ? ", and the ring frame"
                                           : " (the file ends where the ring frame would begin)");
    out << fmt::format("width   {}\nheight  {}\ndepth   {}\nflags   {}\n", h.width, h.height, h.depth, h.flags);
    out << fmt::format("speed   {}\n", flic_speed_line(h, h.frames));
    if (h.kind == flic::Kind::Flc) {
        // Both numbers must be set for a ratio: a zero in either one counts as no aspect given.
        out << fmt::format("aspect  {}\n", h.aspect_dx != 0 && h.aspect_dy != 0
                                                ? fmt::format("{}:{}", h.aspect_dx, h.aspect_dy)
                                                : std::string("not set (square pixels)"));
        out << fmt::format("offsets frame 1 at {}, frame 2 at {}\n", h.oframe1, h.oframe2);
    }

    out << fmt::format("\n{:>5}      {:>10} {:>10}  chunks\n", "frame", "offset", "size");
    // The frames' headers are all the listing needs, and decoding never ends the
    // walk: the pixels are not decoded.
    uint64_t end = 0;
    while (reader.skip(error)) {
        const flic::FrameInfo& f = reader.frame_info();
        Json frame = frame_json(reader.frame_number(), reader.is_ring(), f.offset);
        frame["size"] = f.size;
        frame["chunk_count"] = f.chunks;
        // flic_chunk_list fills the frame's chunks and problems while this line is being
        // formatted, so the frame may be moved into the JSON only afterwards.
        out << fmt::format("{:>5} {:4} {:>10} {:>10}  {}\n", reader.frame_number(), reader.is_ring() ? "ring" : "",
                           f.offset, f.size, flic_chunk_list(f, frame["chunks"], frame["problems"]));
        j["frames"].push_back(std::move(frame));
        end = f.offset + f.size;
    }
    // skip returns false at the end of the file's frames and on a failure alike; the error text
    // tells them apart. The frames read before a failure stay listed.
    if (!error.empty()) {
        verdict(j, out, false, error);
        err << "fli: " << name << ": " << error << '\n';
        return 1;
    }
    // Tested after the walk, so that the frames which do read are listed first. The file then
    // still counts as a failure, with status 1.
    if (h.frames == 0) {
        verdict(j, out, false, "frame 1 reads, but the header counts no frames: there is no ring frame");
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n", name);
        return 1;
    }
    // The comparison keeps the unsigned subtraction from wrapping. Frames that end at byte 5000 of
    // a file of 5200 leave 200.
    j["bytes_after_frames"] = end < length ? length - end : 0;
    if (end < length) {
        out << fmt::format("        {} bytes follow the last frame; the player never reads them\n", length - end);
    }
    verdict(j, out, true,
            reader.has_ring() ? "plays through its ring frame" : "plays, without a ring frame: each round starts again at frame 1");
    return 0;
}

// The listing of a file the library reads, named name (the host file may be a
// copy of standard input).
int library_info(const std::string& file, const std::string& shown, std::ostream& out, std::ostream& err, Json& j) {
    // The machine and its scope are set up before the first library call and last until the
    // function returns, so every call below runs within them. Each file gets a machine of its own.
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    // file is the path that is opened and shown the name in messages; for standard input the two
    // differ.
    const fli::DosName name = fli::dos_name(file);
    if (!name.problem.empty()) {
        err << "fli: " << shown << ": " << name.problem << '\n';
        j["error"] = name.problem;
        return 1;
    }
    const pc::FarPtr header_block = machine.static_block(fli::kHeaderBlock);
    const int16_t opened = anim_open(name.name, header_block);
    // Only a file that is not found ends here. Any other error waits until the header's fields
    // have been listed, since they may show what the library objects to.
    if (opened == ANIM_ERR_NOT_FOUND) {
        err << "fli: " << shown << ": " << fli::error_text(opened) << '\n';
        j["error"] = fli::error_text(opened);
        return 1;
    }

    HostFile host(file);  // the file the library opened: the DOS names it exactly
    const std::vector<uint8_t> head = host.read(0, ANIM_HEADER_SIZE);
    // What is no FLI shows no fields: a made-up header would only mislead.
    if (const std::string what = not_flic(head); !what.empty()) {
        // opened is a handle when it is 0 or more and an error code below that, so there is
        // something to close only in the first case.
        if (opened >= 0) file_close(uint16_t(opened));
        err << "fli: " << shown << ": " << what << '\n';
        j["error"] = what;
        return 1;
    }
    j["bytes"] = host.size();
    out << fmt::format("file    {}, {} bytes\n", shown, host.size());
    // A file cut off inside its header can still have the magic and get past not_flic; its fields
    // are left out, as some of their bytes are not there.
    if (head.size() == ANIM_HEADER_SIZE) {
        const AnimHeader h = anim_header_from_bytes(head);
        j["kind"] = "FLI (AF11)";
        j["reader"] = "library";
        j["header"] = {{"size", h.size},     {"magic", h.magic}, {"frames", h.frames}, {"width", h.width},
                       {"height", h.height}, {"depth", h.depth}, {"flags", h.flags},   {"speed", h.speed}};
        j["speed_unit"] = "65/256 of a BIOS tick";
        const pc::SampleRate rate = fli::frame_rate(h.speed);
        j["pace"] = pace_json(rate.numerator, rate.denominator, h.frames == 0 ? 1 : h.frames);
        j["frame_count"] = h.frames == 0 ? 1 : h.frames;
        j["ring_frame"] = h.frames != 0;
        j["frames"] = Json::array();
        out << fmt::format("size    {}{}\n", h.size,
                           h.size == host.size() ? "" : " (not the file's length)");
        out << fmt::format("magic   0x{:04X}{}\n", h.magic, h.magic == ANIM_MAGIC ? "" : " (not 0xAF11)");
        out << fmt::format("frames  {}{}\n", h.frames,
                           h.frames == 0 ? " (unfinished: no ring frame)" : ", and the ring frame");
        out << fmt::format("width   {}\nheight  {}\ndepth   {}\n", h.width, h.height, h.depth);
        out << fmt::format("flags   {}{}\n", h.flags,
                           h.flags == ANIM_FLAGS_FINISHED ? " (finished)" : "");
        out << fmt::format("speed   {}\n", speed_line(h.speed, h.frames));
        // reading_note takes the FLIC reader's header type, so the same bytes are parsed a second
        // time into that.
        if (const std::string note = fli::reading_note(flic::header_from_bytes(head), false); !note.empty()) {
            j["reading"] = note;
            out << "reading " << note << '\n';
        }
    }
    if (opened < 0) {
        verdict(j, out, false, fli::error_text(opened));
        err << "fli: " << shown << ": " << fli::error_text(opened) << '\n';
        return 1;
    }
    const auto handle = uint16_t(opened);
    // The walk goes by the header in the block given to anim_open, while the fields above were
    // parsed from the host file's own bytes.
    const AnimHeader header = anim_header_load(header_block);
    const uint32_t total = fli::frames_in_file(header.frames);

    out << fmt::format("\n{:>5}      {:>10} {:>10}  chunks\n", "frame", "offset", "size");
    // Two walks run side by side: offset follows the frame sizes through the host file for the
    // listing, and anim_read_frame reads through the handle for the verdict.
    uint64_t offset = ANIM_HEADER_SIZE;
    int16_t result = ANIM_OK;
    uint32_t failed_at = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        // The last frame is the ring frame, except in a file whose header counts none: its one
        // listed frame is then an ordinary one.
        const bool ring = header.frames != 0 && n == total;
        Json frame = frame_json(n, ring, offset);
        std::string line = fmt::format("{:>5} {:4} {:>10} ", n, ring ? "ring" : "", offset);
        const std::vector<uint8_t> fh = host.read(offset, FRAME_HEADER_SIZE);
        if (fh.size() < FRAME_HEADER_SIZE) {
            line += fh.empty() ? "the file ends here" : fmt::format("the file ends {} bytes in", fh.size());
            frame["problems"].push_back(fh.empty() ? "the file ends here"
                                                   : fmt::format("the file ends {} bytes into the frame's header", fh.size()));
        } else {
            const FrameHeader fr = frame_header_from_bytes(fh);
            frame["size"] = fr.size;
            frame["chunk_count"] = fr.chunks;
            if (fr.magic != FRAME_MAGIC) {
                line += fmt::format("{:>10}  magic 0x{:04X}, not a frame", fr.size, fr.magic);
                frame["problems"].push_back(fmt::format("magic 0x{:04X}, not a frame", fr.magic));
            } else if (fr.size < FRAME_HEADER_SIZE) {
                line += fmt::format("{:>10}  shorter than its header", fr.size);
                frame["problems"].push_back("shorter than its header");
            } else {
                // The branch above has ruled out sizes below the header's; one of those would make
                // this unsigned length enormous.
                const uint64_t length = fr.size - FRAME_HEADER_SIZE;
                const std::vector<uint8_t> body =
                    host.read(offset + FRAME_HEADER_SIZE, std::min<uint64_t>(length, MAX_FRAME_BODY));
                line += fmt::format("{:>10}  {}", fr.size, chunk_list(fr, body, frame["chunks"], frame["problems"]));
                if (length > MAX_FRAME_BODY) {
                    line += " (the body is larger than one block)";
                    frame["problems"].push_back("the body is larger than one block");
                }
                // Compared with the capped length: against the full one, a body larger than one
                // block would also be reported as cut short by the end of the file.
                if (body.size() < std::min<uint64_t>(length, MAX_FRAME_BODY)) {
                    line += fmt::format(" (the file ends {} bytes into the body)", body.size());
                    frame["problems"].push_back(fmt::format("the file ends {} bytes into the body", body.size()));
                }
            }
            // Moved on by the size the header claims, even when the magic is wrong. This matters
            // only if the library accepts the frame, as the loop ends otherwise.
            offset += fr.size;
        }
        // The line and its JSON go out before the library tries the frame, so the frame that fails
        // is listed too, with whatever was found wrong in it.
        out << line << '\n';
        j["frames"].push_back(std::move(frame));
        result = anim_read_frame(handle, display_screen(), 0);
        if (result < 0) {
            failed_at = n;
            break;
        }
    }
    // Closed here, ahead of the verdicts, so that each of the returns below leaves no handle open.
    file_close(handle);

    if (result < 0) {
        const std::string frame = fli::frame_label(failed_at, header.frames);
        verdict(j, out, false, fmt::format("{}: {}", frame, fli::error_text(result)));
        err << fmt::format("fli: {}: {}: {}\n", shown, frame, fli::error_text(result));
        return 1;
    }
    if (header.frames == 0) {
        verdict(j, out, false, "frame 1 reads, but the header counts no frames: there is no ring frame");
        err << fmt::format("fli: {}: the header counts no frames (its writing was never finished)\n", shown);
        return 1;
    }
    // offset now stands just past the ring frame. It can lie beyond the file's end if a size was
    // overstated, and the count is then 0.
    j["bytes_after_frames"] = offset < host.size() ? host.size() - offset : 0;
    if (offset < host.size()) {
        out << fmt::format("        {} bytes follow the ring frame; the player never reads them\n",
                           host.size() - offset);
    }
    verdict(j, out, true, "plays through its ring frame");
    return 0;
}

// What a file's listing starts from: its name, and room for its frames.
Json file_json(const std::string& name) { return {{"file", name}}; }

int info_of_file(const std::string& file, std::ostream& out, std::ostream& err, Json& j) {
    if (const std::string problem = fli::input_problem(file); !problem.empty()) {
        err << "fli: " << file << ": " << problem << '\n';
        // A file that is turned away before its header is listed gets an error in the JSON and no
        // verdict.
        j["error"] = problem;
        return 1;
    }
    if (!fli::for_flic_reader(file)) return library_info(file, file, out, err, j);
    std::string error;
    auto source = fli::flic_source(file, error);
    if (!source) {
        err << "fli: " << file << ": " << error << '\n';
        j["error"] = error;
        return 1;
    }
    // Set here and not in flic_info, which is also called for standard input and leaves this field
    // to its callers.
    j["bytes"] = source->size();
    return flic_info(file, std::move(source), out, err, j);
}

// "-": standard input, as far as an FLI or FLC file on it goes (read_flic_stream);
// the library reads it from a copy in memory.
int info_of_input(std::ostream& out, std::ostream& err, Json& j) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!fli::read_flic_stream(STDIN_FILENO, bytes, error)) {
        err << "fli: -: " << error << '\n';
        j["error"] = error;
        return 1;
    }
    if (fli::for_flic_reader(bytes)) {
        // The size must be recorded before the next line moves the bytes into the source.
        j["bytes"] = bytes.size();
        return flic_info("-", std::make_unique<flic::MemorySource>(std::move(bytes)), out, err, j);
    }
    // library_info opens its file by path, so the bytes go into an anonymous memory file that has
    // one under /proc/self/fd. Opening that path starts at offset 0, wherever the writing left fd.
    const int fd = ::memfd_create("fli-input", MFD_CLOEXEC);
    if (fd < 0 || !host::write_all(fd, bytes)) {
        err << "fli: -: cannot keep standard input: " << std::strerror(errno) << '\n';
        j["error"] = std::string("cannot keep standard input: ") + std::strerror(errno);
        // Closed after the messages are made, since close may change errno. There is no descriptor
        // to close when memfd_create itself failed.
        if (fd >= 0) ::close(fd);
        return 1;
    }
    // fd must stay open until this returns: the path exists only as long as the descriptor does,
    // and both the library and HostFile open it.
    const int status = library_info(fmt::format("/proc/self/fd/{}", fd), "-", out, err, j);
    ::close(fd);
    return status;
}

}  // namespace

int run_info(const std::string& file, std::ostream& out, std::ostream& err) {
    // The JSON is filled as in run_info_files and then dropped. A file named "-" is taken as a
    // path here, not as standard input.
    Json j = file_json(file);
    return info_of_file(file, out, err, j);
}

int run_info_files(const std::vector<std::string>& files, std::ostream& out, std::ostream& err, bool json) {
    Discard nothing;
    std::ostream discarded(&nothing);
    Json all = Json::array();
    int status = 0;
    bool listed = false;  // a listing is on out already
    for (const std::string& file : files) {
        Json j = file_json(file);
        // Each listing is collected first, so a blank line goes only between listings that have
        // text. If the second of three files is missing, one blank line parts the first from the
        // third.
        std::ostringstream text;
        std::ostream& listing = json ? discarded : static_cast<std::ostream&>(text);
        const int one = file == "-" ? info_of_input(listing, err, j) : info_of_file(file, listing, err, j);
        // A failure does not stop the run, and a later file that plays does not clear it: the
        // status is that of the last failure.
        if (one != 0) status = one;
        if (!text.str().empty()) {
            if (listed) out << '\n';
            out << text.str();
            listed = true;
        }
        // A file that failed is added as well, so the array has one object for each argument, in
        // the order given.
        all.push_back(std::move(j));
    }
    if (json) out << all.dump(2) << '\n';
    return status;
}

void add_info_command(CLI::App& app) {
    // The options write into these two when the command line is parsed, after this function has
    // returned; the callback's copies of the shared pointers keep them alive until then.
    auto files = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    CLI::App* sub = app.add_subcommand("info", "Show each file's header and frames, and whether it plays");
    sub->add_option("FILE", *files, "FLI or FLC files, one after the other (- for standard input)")->required();
    sub->add_flag("--json", *json,
                  "One JSON document on standard output instead: an array with an object for each file "
                  "(its header, pace, frames with their chunks, and verdict)");
    sub->callback([files, json] {
        if (const int status = run_info_files(*files, std::cout, std::cerr, *json); status != 0) {
            // CLI11 passes a failing status on through an exception that carries it; a status of 0
            // simply returns.
            throw CLI::RuntimeError(status);
        }
    });
}
