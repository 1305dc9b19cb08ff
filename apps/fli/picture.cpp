/*
 * Loads still images and streams of video frames into a Picture, either as palette indexes or as
 * RGBA already blended onto black. read_image looks at the first eight bytes: a PNG goes through
 * libpng, other files through an ffmpeg child that writes PAM pictures to a pipe. FfmpegPictures
 * holds the child and the PamStream that cuts its output into pictures. A caller checks
 * start_error(), calls next() until it returns false, then finish() for the child's result.
 * Failures travel as text, an empty string meaning none.
 */
#include "apps/fli/picture.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "host/system/ffmpeg.h"

namespace fli {

namespace {

// The largest picture taken in, in pixels: far beyond any video, well inside memory.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
// What deflate can unpack one byte to, at the most.
constexpr uint64_t kMostDeflated = 1032;

// Blends each pixel with black by its alpha, then makes it opaque. Adding 127 rounds to the
// nearest: a value of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
void lay_on_black(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        uint8_t* p = rgba.data() + i;
        if (p[3] != 255)
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        p[3] = 255;
    }
}

// --- PNG in, through libpng; errors come back by longjmp to the reader.

struct PngRead {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    // The PngRead lives in read_image's frame, outside the function that longjmp returns to, so
    // this cleanup runs on success and failure alike.
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng requires that its error handler not return, so the message is stored first and control
// then jumps to the setjmp in read_png.
void png_failed(png_structp png, png_const_charp message) {
    static_cast<PngRead*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Leaves the file eight bytes in, which read_png must tell libpng. A file shorter than that is
// simply not a PNG.
bool is_png(FILE* file) {
    png_byte signature[8];
    return std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
}

// The reason, or an empty string when picture holds the image.
std::string read_png(PngRead& r, Picture& picture) {
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_failed, png_warned);
    if (!r.png) return "out of memory";
    r.info = png_create_info_struct(r.png);
    if (!r.info) return "out of memory";

    // Everything the reader writes into is made before the jump point.
    std::vector<png_bytep> rows;
    picture.palette.fill(0);
    // A libpng error in the calls below lands here a second time with a nonzero value. By then the
    // pixels or palette may be partly written, while width, height and indexed are set only at the
    // very end.
    if (setjmp(png_jmpbuf(r.png))) return "damaged PNG image (" + r.message + ")";
    png_init_io(r.png, r.file);
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (uint64_t{width} * height > kMaxPixels) return fmt::format("the image is {}x{}, too large", width, height);
    // Deflate unpacks no byte to more than 1,032: rows that need more than the file
    // can unpack to are not there, and their memory is not taken.
    struct stat st {};
    const uint64_t row_bits = uint64_t{width} * png_get_channels(r.png, r.info) * png_get_bit_depth(r.png, r.info);
    // A 100-byte file can unpack to at most 103,200 bytes, so one claiming 320x200 in 8-bit RGB,
    // 192,000 bytes, is refused. If fstat fails, the check is skipped.
    if (::fstat(::fileno(r.file), &st) == 0 && uint64_t{height} * ((row_bits + 7) / 8) > uint64_t(st.st_size) * kMostDeflated) {
        return fmt::format("damaged PNG image ({}x{} pixels, more than its {} bytes can hold)", width, height, st.st_size);
    }
    const int colour_type = png_get_color_type(r.png, r.info);
    const bool indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    // Palette images keep their indexes, one byte a pixel; the rest all become 8-bit RGBA, with
    // 0xFF filled in where there is no alpha.
    if (indexed) {
        png_set_packing(r.png);  // 1, 2 and 4 bits to a byte a pixel
    } else {
        png_set_expand(r.png);  // low-depth grey to 8 bits, transparency to alpha
        png_set_strip_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(r.png);
    // Must follow all the transformations above: only then does png_get_rowbytes report the
    // converted row size.
    png_read_update_info(r.png, r.info);
    const size_t row_bytes = png_get_rowbytes(r.png, r.info);
    const size_t bytes_per_pixel = indexed ? 1 : 4;
    // The rows are laid row_bytes apart in a buffer sized from bytes_per_pixel, so a mismatch
    // would make libpng write outside it.
    if (row_bytes != size_t{width} * bytes_per_pixel) return "unsupported PNG layout";
    std::vector<uint8_t>& target = indexed ? picture.pixels : picture.rgba;
    target.assign(size_t{width} * height * bytes_per_pixel, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = target.data() + size_t{y} * row_bytes;
    png_read_image(r.png, rows.data());

    if (indexed) {
        png_colorp plte = nullptr;
        int entries = 0;
        // Entries the file does not define stay black from the fill above.
        if (png_get_PLTE(r.png, r.info, &plte, &entries) == PNG_INFO_PLTE) {
            for (int i = 0; i < std::min(entries, 256); ++i) {
                picture.palette[3 * i] = plte[i].red;
                picture.palette[3 * i + 1] = plte[i].green;
                picture.palette[3 * i + 2] = plte[i].blue;
            }
        }
        picture.rgba.clear();
    } else {
        picture.pixels.clear();
        lay_on_black(picture.rgba);
    }
    picture.width = int(width);
    picture.height = int(height);
    picture.indexed = indexed;
    picture.pixel_aspect = 1.0;
    return {};
}

}  // namespace

std::string read_image(const std::string& path, Picture& picture) {
    PngRead r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) return std::strerror(errno);
    if (is_png(r.file)) return read_png(r, picture);
    // ffmpeg opens the path itself, so this handle is no longer needed; clearing the pointer keeps
    // the destructor from closing it twice.
    std::fclose(r.file);
    r.file = nullptr;
    if (!host::ffmpeg_program()) return "not a PNG image (other images are read by ffmpeg, which is not installed)";
    FfmpegPictures ffmpeg(path, {"-frames:v", "1"});
    if (!ffmpeg.start_error().empty()) return ffmpeg.start_error();
    std::string error;
    const bool read = ffmpeg.next(picture, error);
    // Waits for the child before judging the outcome, so that its own explanation can join the
    // message when no picture came.
    const std::string ended = ffmpeg.finish();
    if (!read && error.empty()) return "not a PNG image, nor one that ffmpeg can read" + (ended.empty() ? "" : " (" + ended + ")");
    if (!read) return error;
    return {};
}

// --- PAM pictures on a pipe

bool PamStream::fill(size_t count) {
    // Reads until count unread bytes, counted from start_, are buffered or the pipe ends. A read
    // may bring more than asked for; the surplus stays for the next header or picture.
    while (buffer_.size() - start_ < count && !end_) {
        if (start_ > 0) {  // what was taken goes, so the buffer holds one picture at most
            buffer_.erase(buffer_.begin(), buffer_.begin() + long(start_));
            start_ = 0;
        }
        uint8_t chunk[1 << 16];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error counts as the end too, and end_ stops later calls from reading again.
        if (n <= 0) {
            end_ = true;
            break;
        }
        buffer_.insert(buffer_.end(), chunk, chunk + n);
    }
    return buffer_.size() - start_ >= count;
}

// Returns false with error untouched when the stream ends exactly between pictures, which is how a
// caller tells a normal end from a broken one.
bool PamStream::next(Picture& picture, std::string& error) {
    // The header: lines of "NAME value" up to ENDHDR.
    size_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string line;
    bool first = true;
    for (;;) {
        if (!fill(1)) {
            if (!first || !line.empty()) error = "the pictures from ffmpeg end in a header";
            return false;
        }
        const char c = char(buffer_[start_++]);
        if (c != '\n') {
            if (line.size() > 200) {
                error = "a damaged picture from ffmpeg";
                return false;
            }
            line.push_back(c);
            continue;
        }
        if (first && line != "P7") {
            error = "a picture from ffmpeg that is not PAM";
            return false;
        }
        first = false;
        if (line == "ENDHDR") break;
        const auto space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        // At most nine digits are accepted, so stoul cannot overflow. Other values become 0, which
        // the check after the header refuses for the four fields that matter; other fields are
        // ignored.
        const size_t number = value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos
                                  ? 0
                                  : std::stoul(value);
        if (name == "WIDTH") width = number;
        if (name == "HEIGHT") height = number;
        if (name == "DEPTH") depth = number;
        if (name == "MAXVAL") maxval = number;
        line.clear();
    }
    if (depth != 4 || maxval != 255 || width == 0 || height == 0 || uint64_t{width} * height > kMaxPixels) {
        error = fmt::format("a picture from ffmpeg of {}x{}x{} that cannot be taken", width, height, depth);
        return false;
    }
    const size_t bytes = width * height * 4;
    if (!fill(bytes)) {
        error = "the pictures from ffmpeg end in a picture";
        return false;
    }
    // start_ is read only after fill(), which may have moved the unread bytes to the front of the
    // buffer.
    picture.rgba.assign(buffer_.begin() + long(start_), buffer_.begin() + long(start_ + bytes));
    start_ += bytes;
    lay_on_black(picture.rgba);
    picture.pixels.clear();
    picture.indexed = false;
    picture.width = int(width);
    picture.height = int(height);
    picture.pixel_aspect = 1.0;
    return true;
}

FfmpegPictures::FfmpegPictures(const std::string& input, const std::vector<std::string>& extra) {
    const auto ffmpeg = host::ffmpeg_program();
    if (!ffmpeg) {
        start_error_ = "reading it needs the ffmpeg program, which is not installed";
        return;
    }
    std::vector<std::string> args = {"-loglevel", "error", "-nostdin", "-i", host::ffmpeg_file(input)};
    // The extra arguments follow -i and so apply to the output, as -frames:v 1 does for a still
    // image.
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* a : {"-f", "image2pipe", "-c:v", "pam", "-pix_fmt", "rgba", "pipe:1"}) args.emplace_back(a);
    decoder_ = host::Child(*ffmpeg, args, host::Child::Pipe::from_output);
    start_error_ = decoder_.start_error();
    // The stream exists only while there is a started child to read from; without it next()
    // returns false and leaves error alone.
    if (decoder_.started()) stream_.emplace(decoder_.pipe());
}

FfmpegPictures::~FfmpegPictures() { decoder_.stop(); }

bool FfmpegPictures::next(Picture& picture, std::string& error) {
    return stream_ && stream_->next(picture, error);
}

std::string FfmpegPictures::finish() {
    // The stream goes before the wait, so next() yields nothing more after this call.
    stream_.reset();
    if (!decoder_.started()) return {};
    return decoder_.wait();
}

}  // namespace fli
