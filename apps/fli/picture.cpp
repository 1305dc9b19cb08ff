#include "apps/fli/picture.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "anim/fli_format.h"
#include "host/system/child_process.h"
#include "host/record/video_pipe.h"

namespace fli {

namespace {

constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;
// The largest picture taken in, in pixels: far beyond any video, well inside memory.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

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
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void png_failed(png_structp png, png_const_charp message) {
    static_cast<PngRead*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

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
    if (setjmp(png_jmpbuf(r.png))) return "damaged PNG image (" + r.message + ")";
    png_init_io(r.png, r.file);
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (uint64_t{width} * height > kMaxPixels) return fmt::format("the image is {}x{}, too large", width, height);
    const int colour_type = png_get_color_type(r.png, r.info);
    const bool indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_set_packing(r.png);  // 1, 2 and 4 bits to a byte a pixel
    } else {
        png_set_expand(r.png);  // low-depth grey to 8 bits, transparency to alpha
        png_set_strip_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const size_t row_bytes = png_get_rowbytes(r.png, r.info);
    const size_t bytes_per_pixel = indexed ? 1 : 4;
    if (row_bytes != size_t{width} * bytes_per_pixel) return "unsupported PNG layout";
    std::vector<uint8_t>& target = indexed ? picture.pixels : picture.rgba;
    target.assign(size_t{width} * height * bytes_per_pixel, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = target.data() + size_t{y} * row_bytes;
    png_read_image(r.png, rows.data());

    if (indexed) {
        png_colorp plte = nullptr;
        int entries = 0;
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

// --- resampling, one axis at a time

// For each target pixel, the source pixels it takes and their weights: pixel i
// takes index[k] with weight[k] for k in begin[i]..begin[i + 1].
struct Taps {
    std::vector<size_t> begin{0};
    std::vector<int> index;
    std::vector<float> weight;
};

// Target pixels 0..target-1 from the source span [start, start + length) of a line
// of size pixels: an area average where the span is the longer, bilinear where it
// is the shorter; samples beyond the line's ends repeat its edge.
Taps taps_for(int target, double start, double length, int size) {
    Taps t;
    const double step = length / target;
    auto tap = [&](int j, double w) {
        t.index.push_back(std::clamp(j, 0, size - 1));
        t.weight.push_back(float(w));
    };
    for (int i = 0; i < target; ++i) {
        if (step >= 1.0) {
            const double a = start + i * step;
            const double b = a + step;
            for (int j = int(std::floor(a)); j < int(std::ceil(b)); ++j) {
                const double cover = std::min(b, j + 1.0) - std::max(a, double(j));
                if (cover > 0) tap(j, cover / step);
            }
        } else {
            const double c = start + (i + 0.5) * step - 0.5;
            const int j = int(std::floor(c));
            const double f = c - j;
            tap(j, 1.0 - f);
            tap(j + 1, f);
        }
        t.begin.push_back(t.index.size());
    }
    return t;
}

float srgb_to_linear(uint8_t v) {
    const double c = v / 255.0;
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Linear light back to 8-bit sRGB, rounded to the nearest code: the code whose
// range of linear values holds v, from the 255 bounds between neighbouring codes.
class ToSrgb {
public:
    ToSrgb() {
        for (int code = 0; code < 255; ++code) {
            const double middle = (code + 0.5) / 255.0;
            bounds_[size_t(code)] = float(middle <= 0.04045 ? middle / 12.92 : std::pow((middle + 0.055) / 1.055, 2.4));
        }
    }
    uint8_t operator()(float v) const {
        return static_cast<uint8_t>(std::upper_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin());
    }

private:
    std::array<float, 255> bounds_{};
};

}  // namespace

void Picture::make_true_colour() {
    if (!indexed) return;
    rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* c = palette.data() + 3 * size_t(pixels[i]);
        std::copy(c, c + 3, rgba.begin() + long(4 * i));
        rgba[4 * i + 3] = 255;
    }
    pixels.clear();
    indexed = false;
}

void fit_to_screen(Picture& picture, Fit fit) {
    if (picture.width == kWidth && picture.height == kHeight) return;
    picture.make_true_colour();
    const int width = picture.width;
    const int height = picture.height;
    // Sizes as shown, in heights of a source pixel; the screen in the same kind of
    // units is 320 pixels 5 wide by 200 pixels 6 tall.
    const double shown_width = width * picture.pixel_aspect;
    const double shown_height = height;
    constexpr double kScreenWide = kWidth * 5.0;
    constexpr double kScreenTall = kHeight * 6.0;
    int x0 = 0, y0 = 0, w = kWidth, h = kHeight;  // where the picture goes on the screen
    double sx = 0, sy = 0, sw = width, sh = height;  // what of the picture goes there
    if (fit == Fit::fit) {
        const double s = std::min(kScreenWide / shown_width, kScreenTall / shown_height);
        w = std::clamp(int(std::lround(shown_width * s / 5.0)), 1, kWidth);
        h = std::clamp(int(std::lround(shown_height * s / 6.0)), 1, kHeight);
        x0 = (kWidth - w) / 2;
        y0 = (kHeight - h) / 2;
    } else if (fit == Fit::crop) {
        const double s = std::max(kScreenWide / shown_width, kScreenTall / shown_height);
        sw = kScreenWide / s / picture.pixel_aspect;
        sh = kScreenTall / s;
        sx = (width - sw) / 2;
        sy = (height - sh) / 2;
    }
    const Taps across = taps_for(w, sx, sw, width);
    const Taps down = taps_for(h, sy, sh, height);
    std::array<float, 256> linear{};
    for (int v = 0; v < 256; ++v) linear[size_t(v)] = srgb_to_linear(uint8_t(v));

    // Across first, every source row to w pixels, then down.
    std::vector<float> rows(size_t(height) * w * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = picture.rgba.data() + size_t(y) * width * 4;
        float* out = rows.data() + size_t(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            float r = 0, g = 0, b = 0;
            for (size_t k = across.begin[size_t(x)]; k < across.begin[size_t(x) + 1]; ++k) {
                const uint8_t* p = line + size_t(across.index[k]) * 4;
                r += across.weight[k] * linear[p[0]];
                g += across.weight[k] * linear[p[1]];
                b += across.weight[k] * linear[p[2]];
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    static const ToSrgb to_srgb;
    std::vector<uint8_t> screen(size_t(kWidth) * kHeight * 4, 0);
    for (size_t i = 3; i < screen.size(); i += 4) screen[i] = 255;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = screen.data() + (size_t(y0 + y) * kWidth + size_t(x0)) * 4;
        for (int x = 0; x < w; ++x) {
            float c[3] = {0, 0, 0};
            for (size_t k = down.begin[size_t(y)]; k < down.begin[size_t(y) + 1]; ++k) {
                const float* p = rows.data() + (size_t(down.index[k]) * w + size_t(x)) * 3;
                for (int j = 0; j < 3; ++j) c[j] += down.weight[k] * p[j];
            }
            for (int j = 0; j < 3; ++j) out[4 * x + j] = to_srgb(c[j]);
        }
    }
    picture.rgba = std::move(screen);
    picture.width = kWidth;
    picture.height = kHeight;
    picture.pixel_aspect = 5.0 / 6.0;
}

std::optional<std::string> ffmpeg_program() { return host::find_program("ffmpeg"); }
std::optional<std::string> ffprobe_program() { return host::find_program("ffprobe"); }

std::string read_image(const std::string& path, Picture& picture) {
    PngRead r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) return std::strerror(errno);
    if (is_png(r.file)) return read_png(r, picture);
    std::fclose(r.file);
    r.file = nullptr;
    if (!ffmpeg_program()) return "not a PNG image (other images are read by ffmpeg, which is not installed)";
    FfmpegPictures ffmpeg(path, {"-frames:v", "1"});
    if (!ffmpeg.start_error().empty()) return ffmpeg.start_error();
    std::string error;
    const bool read = ffmpeg.next(picture, error);
    const std::string ended = ffmpeg.finish();
    if (!read && error.empty()) return "not a PNG image, nor one that ffmpeg can read" + (ended.empty() ? "" : " (" + ended + ")");
    if (!read) return error;
    return {};
}

// --- PAM pictures on a pipe

bool PamStream::fill(size_t count) {
    while (buffer_.size() - start_ < count && !end_) {
        if (start_ > 0) {  // what was taken goes, so the buffer holds one picture at most
            buffer_.erase(buffer_.begin(), buffer_.begin() + long(start_));
            start_ = 0;
        }
        uint8_t chunk[1 << 16];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            end_ = true;
            break;
        }
        buffer_.insert(buffer_.end(), chunk, chunk + n);
    }
    return buffer_.size() - start_ >= count;
}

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
    const auto ffmpeg = ffmpeg_program();
    if (!ffmpeg) {
        start_error_ = "reading it needs the ffmpeg program, which is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        start_error_ = std::string("cannot make a pipe from ffmpeg: ") + std::strerror(errno);
        return;
    }
    // "file:" keeps a name that looks like one of ffmpeg's protocols a file's name.
    std::vector<std::string> args = {"-loglevel", "error", "-nostdin", "-i", "file:" + input};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* a : {"-f", "image2pipe", "-c:v", "pam", "-pix_fmt", "rgba", "pipe:1"}) args.emplace_back(a);
    pid_ = host::spawn(*ffmpeg, args, -1, fds[1]);
    const int why = errno;
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        start_error_ = "cannot start " + *ffmpeg + ": " + std::strerror(why);
        return;
    }
    fd_ = fds[0];
    stream_.emplace(fd_);
}

FfmpegPictures::~FfmpegPictures() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    finish();
}

bool FfmpegPictures::next(Picture& picture, std::string& error) {
    return stream_ && stream_->next(picture, error);
}

std::string FfmpegPictures::finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stream_.reset();
    if (pid_ <= 0) return {};
    const std::string ended = host::wait_for(pid_);
    pid_ = -1;
    return ended;
}

}  // namespace fli
