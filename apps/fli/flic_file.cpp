/*
 * Decides whether a file goes to the FLIC reader or to the animation library, and hands the reader
 * its bytes. The choice starts from the header and decodes frames only for an FLI whose header
 * gives another size. Bytes come through a flic::Source: a descriptor for a host file, or a vector
 * in memory for standard input, which read_flic_stream reads no further than the animation goes.
 * open_flic joins such a source with the adapter's palette, and display_shape turns a header into
 * the ratio at which its pictures are shown.
 */
#include "apps/fli/flic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <numeric>

#include <fmt/format.h>

#include "flic/size_check.h"
#include "pc/core/display_snapshot.h"
#include "pc/devices/vga.h"

namespace fli {

namespace {

// An FLI header of another size than the library's at 8 bits: its frames say which
// size is right.
bool sized_fli(const flic::Header& h) {
    // A zero width or height is turned away here, before any decoding is tried at it; depth 0
    // passes as if it were 8.
    return h.magic == flic::kFliMagic && h.width != 0 && h.height != 0 && (h.width != 320 || h.height != 200) &&
           (h.depth == 8 || h.depth == 0);
}

}  // namespace

bool for_flic_reader(std::span<const uint8_t> bytes) {
    if (bytes.size() < flic::kHeaderSize) return false;
    const flic::Header h = flic::header_from_bytes(bytes);
    if (h.magic == flic::kFlcMagic) return true;
    // The header test comes first, so a plain 320x200 FLI never costs a decoding of its frames.
    return sized_fli(h) && flic::frames_decode_at(bytes, h.width, h.height);
}

bool for_flic_reader(const std::string& file) {
    const std::vector<uint8_t> head = read_head(file, flic::kHeaderSize);
    // For these the head alone settles it in the other overload: too few bytes give false, an FLC
    // gives true, and any other header fails sized_fli before a frame is looked at.
    if (head.size() < flic::kHeaderSize || !sized_fli(flic::header_from_bytes(head))) return for_flic_reader(head);
    // An FLI of another size: whether its frames decode at it takes all of them.
    std::string error;
    const std::unique_ptr<flic::Source> source = flic_source(file, error);
    if (!source) return false;
    std::vector<uint8_t> bytes(source->size());
    // A failed read gives false, as a file that cannot be opened does; run_frames then goes on to
    // the library, which meets the file itself.
    return source->read(0, bytes, error) && for_flic_reader(bytes);
}

std::string reading_note(const flic::Header& h, bool by_flic_reader) {
    if (h.magic != flic::kFliMagic) return {};
    if (by_flic_reader) return fmt::format("at the header's {}x{}: its frames decode at that size", h.width, h.height);
    const bool sized = h.width != 320 || h.height != 200;
    if (!sized && h.depth == 8) return {};
    // A 640x400 header of depth 16 gives "640x400 at depth 16", a 320x200 header of depth 0 just
    // "depth 0".
    std::string header = sized ? fmt::format("{}x{}", h.width, h.height) : std::string();
    if (h.depth != 8) header += fmt::format("{}depth {}", sized ? " at " : "", h.depth);
    const std::string why = sized_fli(h) ? "its frames do not decode at the header's size"
                                         : "as the library plays every FLI, its header's " + header + " not read";
    return fmt::format("as the library reads it, 320x200 at 8 bits: {}", why);
}

namespace {

// Up to n more bytes of the stream onto bytes; false with errno set when a read fails.
// Fewer at its end.
bool read_more(int fd, std::vector<uint8_t>& bytes, uint64_t n) {
    uint8_t buffer[1 << 16];
    while (n > 0) {
        // Memory grows by what arrives, not by n, which may be no more than a size that a frame's
        // header claims.
        const ssize_t got = ::read(fd, buffer, std::min<uint64_t>(n, sizeof buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.insert(bytes.end(), buffer, buffer + got);
        n -= uint64_t(got);
    }
    return true;
}

// Put together byte by byte, so the host's byte order does not matter. The caller makes sure that
// the bytes are there.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

bool read_flic_stream(int fd, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const auto failed = [&] {
        error = std::strerror(errno);
        return false;
    };
    if (!read_more(fd, bytes, flic::kHeaderSize)) return failed();
    if (bytes.size() < flic::kHeaderSize) return true;
    const flic::Header h = flic::header_from_bytes(bytes);
    // Still true, with the bytes kept: a pipe cannot be read twice, and readable_input goes on
    // from what is here.
    if (h.magic != flic::kFliMagic && h.magic != flic::kFlcMagic) return true;
    // What the header allows: its size, where it is set; else as many frames as it
    // counts, the ring frame and a prefix chunk with them.
    const uint64_t bound = h.size > flic::kHeaderSize ? h.size : UINT64_MAX;
    // A header of 10 frames gives 11 to read, one of 0 gives 1.
    uint32_t frames = h.frames == 0 ? 1 : uint32_t{h.frames} + 1;
    bool first = true;
    while (frames > 0 && bytes.size() < bound) {
        const size_t at = bytes.size();
        if (!read_more(fd, bytes, std::min<uint64_t>(flic::kFrameHeaderSize, bound - at))) return failed();
        if (bytes.size() < at + flic::kFrameHeaderSize) return true;
        const uint32_t size = le32(bytes, at);
        const uint16_t magic = le16(bytes, at + 4);
        const bool prefix = first && h.magic == flic::kFlcMagic && magic == flic::kPrefixMagic;
        first = false;
        if ((magic != flic::kFrameMagic && !prefix) || size < flic::kFrameHeaderSize) return true;
        // Both reads in the loop are clipped to bound, so bytes never grows past it and this
        // subtraction cannot wrap. With bound 1000, a frame at 900 that claims 500 bytes adds only
        // 100.
        if (!read_more(fd, bytes, std::min<uint64_t>(size - flic::kFrameHeaderSize, bound - bytes.size())))
            return failed();
        // The prefix chunk is not one of the frames that the header counts.
        if (!prefix) --frames;
    }
    // What follows the frames, as far as the header's size goes.
    if (bound != UINT64_MAX && !read_more(fd, bytes, bound - bytes.size())) return failed();
    return true;
}

namespace {

// A host file read with pread, from one descriptor kept open while it is read.
class FileSource final : public flic::Source {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, std::span<uint8_t> out, std::string& why) override {
        // Fills the whole of out or fails: pread may return less than was asked for, so out and
        // offset move on together until nothing is left.
        while (!out.empty()) {
            const ssize_t got = ::pread(fd_, out.data(), out.size(), off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                why = std::strerror(errno);
                return false;
            }
            if (got == 0) {
                why = "the file was cut short while it was read";
                return false;
            }
            out = out.subspan(size_t(got));
            offset += uint64_t(got);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

}  // namespace

std::unique_ptr<flic::Source> flic_source(const std::string& file, std::string& error) {
    if (file == "-") {
        std::vector<uint8_t> bytes;
        if (!read_flic_stream(STDIN_FILENO, bytes, error)) return nullptr;
        return std::make_unique<flic::MemorySource>(std::move(bytes));
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // The reason is taken before close, which may change errno.
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    // The source owns fd from here on. Its size is the one at opening, so a file that shrinks
    // later fails in read.
    return std::make_unique<FileSource>(fd, uint64_t(st.st_size));
}

std::string readable_input(const std::string& file, host::KeptInput& kept, std::string& error) {
    if (file != "-") return file;
    std::vector<uint8_t> bytes;
    if (!read_flic_stream(STDIN_FILENO, bytes, error)) return {};
    const bool flic = bytes.size() >= flic::kHeaderSize && (le16(bytes, 4) == flic::kFliMagic || le16(bytes, 4) == flic::kFlcMagic);
    // For an animation no descriptor is passed, as all that is wanted has been read; for anything
    // else the rest of standard input follows the bytes already taken.
    if (!kept.keep(bytes, flic ? -1 : STDIN_FILENO, error)) return {};
    return kept.path().string();
}

std::vector<uint8_t> read_head(const std::string& file, size_t n) {
    std::vector<uint8_t> head(n);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(n));
    // gcount is 0 when the file could not be opened, so the result is then empty.
    head.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

const std::array<uint8_t, 768>& adapter_palette() {
    // Built at the first call and kept for the rest of the run, so the reference returned stays
    // valid.
    static const std::array<uint8_t, 768> palette = [] {
        std::array<uint8_t, 768> p = pc::default_dac(0x13);
        for (uint8_t& v : p) v = pc::dac_to_8bit(v);
        return p;
    }();
    return palette;
}

bool open_flic(std::unique_ptr<flic::Source> source, flic::Reader& reader, std::string& error) {
    return reader.open(std::move(source), adapter_palette(), error);
}

bool open_flic(const std::string& file, flic::Reader& reader, std::string& error) {
    auto source = flic_source(file, error);
    // Without a source, error already holds the host's reason and the reader is not touched.
    return source && open_flic(std::move(source), reader, error);
}

Shape display_shape(const flic::Header& h) {
    // Comes before the aspect fields, which are not looked at for this size.
    if (h.width == 320 && h.height == 200) return {4, 3};
    int64_t w = h.width, ht = h.height;
    // 640x200 with an aspect of 1:2 becomes 640 by 400, reduced below to 8:5. The products of two
    // 16-bit fields need the 64-bit type.
    if (h.aspect_dx != 0 && h.aspect_dy != 0) {
        w *= h.aspect_dx;
        ht *= h.aspect_dy;
    }
    const int64_t common = std::gcd(w, ht);
    w /= common;
    ht /= common;
    // Within int, for the front end's arithmetic: the shape is all that counts.
    while (w > (1 << 20) || ht > (1 << 20)) {
        w = std::max<int64_t>(1, w / 2);
        ht = std::max<int64_t>(1, ht / 2);
    }
    return {int(w), int(ht)};
}

}  // namespace fli
