/*
 * Turns still images, FLC, FLI, GIF and ffmpeg-read video into one stream of pictures behind
 * PictureSource. animation_file() looks at a file's leading bytes and opens the matching reader;
 * image_files() wraps a list of stills. A pass starts with rewind(), which the GIF and video
 * readers need even before the first pass, then next() is called until it returns false. False
 * with an empty error is the end, and with a text it is a failure, so callers must hand in an
 * empty error. The FLI reader decodes onto the virtual PC's display screen, state it shares with
 * whatever else uses that machine.
 */
#include "apps/fli/sources.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "anim/display.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "apps/fli/gif_error.h"
#include "apps/fli/pace.h"
#include "host/system/child_process.h"
#include "host/system/ffmpeg.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/machine.h"
#include "pc/devices/vga.h"

namespace fli {

namespace {

class ImageFiles final : public PictureSource {
public:
    // names is either empty or at least as long as paths: where() looks a name up by the index of
    // the path read last.
    ImageFiles(std::vector<std::string> paths, std::vector<std::string> names)
        : paths_(std::move(paths)), names_(std::move(names)) {}
    std::string rewind() override {
        next_ = 0;
        return {};
    }
    bool next(Picture& picture, std::string& error) override {
        if (next_ >= paths_.size()) return false;
        // The index moves on before the read, so a picture that fails is already counted and
        // where() names it: after the first read next_ is 1 and the name is names_[0].
        error = read_image(paths_[next_++], picture);
        return error.empty();
    }
    std::string where() const override { return names_.empty() ? std::string() : names_[next_ == 0 ? 0 : next_ - 1]; }
    std::optional<size_t> count() const override { return paths_.size(); }

private:
    std::vector<std::string> paths_;
    std::vector<std::string> names_;
    size_t next_ = 0;
};

// --- FLC, and FLI of another size, through the FLIC reader on host memory

class FlicFile final : public PictureSource {
public:
    std::string open(const std::string& path) {
        path_ = path;
        std::string error;
        if (!open_flic(path, reader_, error)) return error;
        return {};
    }

    std::string rewind() override {
        // Cleared with the restart, or where() would go on leaving out the frame number in the new
        // pass.
        failed_ = false;
        reader_.restart();
        return {};
    }

    bool next(Picture& picture, std::string& error) override {
        // count() leaves the ring frame out, so a reader of 11 frames with a ring stops here after
        // 10 and the ring is not delivered as a picture.
        if (reader_.frame_number() >= *count()) return false;
        if (!reader_.next(error)) {
            // The reader's error names the frame: "FLC (AF12): frame 2: ...".
            failed_ = true;
            error = reader_.header().kind_name() + ": " + error;
            return false;
        }
        const flic::Header& h = reader_.header();
        picture.width = h.width;
        picture.height = h.height;
        picture.indexed = true;
        // Copied out of the reader, so that the picture does not depend on the reader's own buffer
        // when the next frame is decoded.
        picture.pixels.assign(reader_.picture().begin(), reader_.picture().end());
        picture.palette = reader_.palette();
        picture.rgba.clear();
        // The picture's shape on the screen, over its pixels.
        const Shape shape = display_shape(h);
        // The shape divided by the frame's own width over height. For a shape of 4:3 and 320x200
        // pixels: 4 * 200 / (3 * 320) = 0.833, the 5/6 of the old screen.
        picture.pixel_aspect = double(shape.width) * h.height / (double(shape.height) * h.width);
        return true;
    }

    std::string where() const override {
        // After a failure the plain name is enough, since the reader's error already tells the
        // frame; with the number here too it would be said twice.
        return failed_ || reader_.frame_number() == 0 ? name_ : fmt::format("{}: frame {}", name_, reader_.frame_number());
    }
    std::optional<int> speed() const override {
        const double ms = reader_.header().frame_ms();
        // A header without a delay gives speed 0 and keeps the division from meeting a zero.
        return ms > 0 ? speed_for_fps(1000.0 / ms) : 0;
    }
    bool cheap_to_read_again() const override { return true; }
    std::optional<double> frame_ms() const override { return reader_.header().frame_ms(); }
    // Frames 1 to frames: the ring frame after them only leads back to frame 1.
    std::optional<size_t> count() const override {
        // frame_count() includes the ring frame where there is one, so it is taken off here.
        return reader_.frame_count() - (reader_.has_ring() ? 1 : 0);
    }
    std::string cost_problem() const override {
        const flic::Header& h = reader_.header();
        return beyond_its_bytes(*count(), h.width, h.height, reader_.file_size());
    }

private:
    std::string path_;
    flic::Reader reader_;
    bool failed_ = false;
};

// --- FLI, through the library's reader on the virtual PC

class FliFile final : public PictureSource {
public:
    // Opened by open(); the machine in use reads it.
    std::string open(const std::string& path) {
        path_ = path;
        pc::Machine& machine = pc::machine();
        // The library opens files by DOS names, so the host path is translated first; a path that
        // cannot be is refused with the reason found there.
        const DosName name = dos_name(path);
        if (!name.problem.empty()) return name.problem;
        const pc::FarPtr header_block = machine.static_block(kHeaderBlock);
        const int16_t opened = anim_open(name.name, header_block);
        // One signed result carries both outcomes: a negative value is an error code, anything
        // else the file handle.
        if (opened < 0) return error_text(opened);
        handle_ = uint16_t(opened);
        header_ = anim_header_load(header_block);
        // The screen the frames are decoded onto, as it is before the first: each
        // pass starts from it again.
        const Screen screen = screen_load(display_screen());
        start_pixels_ = bytes(screen.pixels, SCREEN_PIXELS);
        // PORT: until its first colour chunk a file shows the adapter's palette after
        // the mode set, as the player shows it, not the library's own colour map.
        start_map_ = pc::default_dac(0x13);
        return {};
    }
    ~FliFile() override {
        // handle_ is set only after a successful open, so zero means there is nothing to close.
        if (handle_ != 0) file_close(handle_);
    }

    // Puts back everything a pass changes: the pixels, the colour map, the file position and the
    // count. Frames are decoded over what the screen already holds, so without the first two a
    // second pass would begin on the last picture of the one before.
    std::string rewind() override {
        const Screen screen = screen_load(display_screen());
        auto pixels = pc::machine().memory().bytes(screen.pixels, SCREEN_PIXELS);
        std::copy(start_pixels_.begin(), start_pixels_.end(), pixels.begin());
        colour_map_store(screen.colour_map, start_map_);
        // The frames begin right after the header, which open() has already loaded and which need
        // not be read again.
        file_seek(handle_, ANIM_HEADER_SIZE, 0);
        shown_ = 0;
        return {};
    }

    bool next(Picture& picture, std::string& error) override {
        if (shown_ >= *count()) return false;
        // Counted before the read, so that where() names the frame that failed and not the one
        // before it.
        ++shown_;
        if (const int16_t r = anim_read_frame(handle_, display_screen(), 0); r < 0) {
            error = error_text(r);
            return false;
        }
        const Screen screen = screen_load(display_screen());
        picture.width = SCREEN_WIDTH;
        picture.height = SCREEN_HEIGHT;
        picture.indexed = true;
        // A copy, because the next frame is decoded onto this same screen. Until then the screen
        // must stay as it is: it is the base the next frame changes.
        picture.pixels = bytes(screen.pixels, SCREEN_PIXELS);
        const ColourMap map = colour_map_load(screen.colour_map);
        // The screen's colour map holds 6 bits a component as the display does, while a picture's
        // palette has 8.
        for (size_t i = 0; i < map.size(); ++i) picture.palette[i] = pc::dac_to_8bit(map[i]);
        picture.rgba.clear();
        picture.pixel_aspect = 5.0 / 6.0;
        return true;
    }

    std::string where() const override { return name_ + ": " + frame_label(uint32_t(shown_), header_.frames); }
    std::optional<int> speed() const override { return header_.speed; }
    bool cheap_to_read_again() const override { return true; }
    std::optional<double> frame_ms() const override { return speed_ms(header_.speed); }
    // Frames 1 to frames: the ring frame after them only leads back to frame 1.
    std::optional<size_t> count() const override { return frames_in_file(header_.frames) - (header_.frames ? 1 : 0); }

private:
    static std::vector<uint8_t> bytes(pc::FarPtr p, uint32_t size) {
        const auto span = std::as_const(pc::machine().memory()).bytes(p, size);
        return {span.begin(), span.end()};
    }

    std::string path_;
    uint16_t handle_ = 0;
    AnimHeader header_{};
    std::vector<uint8_t> start_pixels_;
    ColourMap start_map_{};
    size_t shown_ = 0;
};

// --- animated GIF, through giflib: every frame laid on the canvas as a viewer
// does. A frame that is one colour table's indices across the whole canvas stays
// indexed, so a GIF of FLI frames comes back exactly.

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Delays of 0 are shown by viewers as a tenth of a second.
constexpr int kGifZeroDelay = 10;

class GifFile final : public PictureSource {
public:
    std::string open(const std::string& path) {
        path_ = path;
        std::error_code ec;
        file_bytes_ = std::filesystem::file_size(path, ec);
        int error = 0;
        gif_.reset(DGifOpenFileName(path.c_str(), &error));
        if (!gif_) return gif_error_text(error);
        if (DGifSlurp(gif_.get()) != GIF_OK) return fmt::format("damaged GIF image ({})", gif_error_text(gif_->Error));
        width_ = gif_->SWidth;
        height_ = gif_->SHeight;
        // The product is taken in 64 bits, as 65535 x 65535 would overflow an int. The bound is
        // 67108864 pixels, so 8192x8192 still passes; it also limits the canvas buffers, which
        // hold several bytes for each pixel.
        if (width_ <= 0 || height_ <= 0 || int64_t{width_} * height_ > (int64_t{1} << 26))
            return fmt::format("a GIF image of {}x{} cannot be taken", width_, height_);
        if (gif_->ImageCount <= 0) return "a GIF image without pictures";
        uint64_t total = 0;
        // Delays are in hundredths of a second. Four pictures of 5 make a total of 20, which gives
        // 100 * 4 / 20 = 20 frames a second and a mean of 10 * 20 / 4 = 50 ms.
        for (int i = 0; i < gif_->ImageCount; ++i) total += uint64_t(delay(i));
        // The speed of the mean delay.
        speed_ = speed_for_fps(100.0 * gif_->ImageCount / double(std::max<uint64_t>(total, 1)));
        mean_ms_ = 10.0 * double(total) / gif_->ImageCount;
        return {};
    }

    std::string rewind() override {
        // Gives the canvas its size as well as its black: next() writes into these buffers without
        // checking them. indexed_ starts false because no colour table stands behind the black
        // yet.
        rgb_.assign(size_t(width_) * height_ * 3, 0);
        index_.assign(size_t(width_) * height_, 0);
        indexed_ = false;
        next_ = 0;
        dispose_ = DISPOSAL_UNSPECIFIED;
        return {};
    }

    bool next(Picture& picture, std::string& error) override {
        if (next_ >= gif_->ImageCount) return false;
        const SavedImage& image = gif_->SavedImages[next_];
        GraphicsControlBlock gcb{};
        // Zero is a valid colour index, so a zeroed block would make index 0 transparent.
        // NO_TRANSPARENT_COLOR is -1, which no pixel's byte can equal.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif_.get(), next_, &gcb);
        ++next_;
        // A picture's own table comes before the file's shared one.
        const ColorMapObject* table = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif_->SColorMap;
        if (!table || !table->Colors) {
            error = "a picture without colours";
            return false;
        }
        // What the frame before left to be undone.
        if (dispose_ == DISPOSE_BACKGROUND) {
            // last_ is still the rectangle of the frame before; it is replaced further down, after
            // this undo.
            fill_black(last_);
        } else if (dispose_ == DISPOSE_PREVIOUS) {
            // Colours, indices, flag and palette go back together, since indexed_ is a statement
            // about the other three.
            rgb_ = saved_rgb_;
            index_ = saved_index_;
            indexed_ = saved_indexed_;
            palette_ = saved_palette_;
        }
        // This frame's disposal is kept for the start of the next call: the frame has to be shown
        // before it is undone.
        dispose_ = gcb.DisposalMode;
        const Rect r = clip(image.ImageDesc);
        last_ = r;
        // Saved after the previous frame's undo and before this one is drawn, which is exactly the
        // canvas the next call must return to. The copy is made only for frames that ask for it.
        if (dispose_ == DISPOSE_PREVIOUS) {
            saved_rgb_ = rgb_;
            saved_index_ = index_;
            saved_indexed_ = indexed_;
            saved_palette_ = palette_;
        }
        std::array<uint8_t, 768> palette{};
        // Entries past the end of a short table stay black, which matches the black drawn below
        // for indices beyond it.
        for (int i = 0; i < std::min(table->ColorCount, 256); ++i) {
            palette[size_t(3 * i)] = table->Colors[i].Red;
            palette[size_t(3 * i + 1)] = table->Colors[i].Green;
            palette[size_t(3 * i + 2)] = table->Colors[i].Blue;
        }
        bool opaque = true;
        const int source_width = image.ImageDesc.Width;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                // The offset is counted from the picture's own corner and width, not the clipped
                // ones. With Left 10, Top 5 and Width 100, canvas pixel (12, 7) is read from 2 *
                // 100 + 2 = 202.
                const size_t from = size_t(y - image.ImageDesc.Top) * size_t(source_width) + size_t(x - image.ImageDesc.Left);
                const int v = image.RasterBits[from];
                if (v == gcb.TransparentColor) {
                    // The pixel keeps what earlier frames left there, whose colour may differ from
                    // its index in this table, so the frame can no longer be taken as indexed
                    // without a check.
                    opaque = false;
                    continue;
                }
                const size_t at = size_t(y) * size_t(width_) + size_t(x);
                index_[at] = uint8_t(v);
                // An index beyond the table shows black.
                const bool known = v < table->ColorCount;
                for (int c = 0; c < 3; ++c) rgb_[3 * at + size_t(c)] = known ? palette[size_t(3 * v + c)] : 0;
                if (!known) opaque = false;
            }
        }
        const bool whole = r.left == 0 && r.top == 0 && r.right == width_ && r.bottom == height_;
        // The index canvas stands for the picture while every pixel shows its index's
        // colour in this frame's table: a frame of part of the canvas, or with a new
        // table, keeps it so where what it leaves showed those colours already.
        if (whole && opaque) {
            // Every canvas pixel has just been written from this one table, so no comparison is
            // needed.
            indexed_ = true;
        } else if (!indexed_ || palette != palette_) {
            // With the canvas already indexed and the same table, the new pixels fit and the old
            // ones still do, so the flag stands. Otherwise all pixels are compared. palette_ must
            // still be the earlier canvas's palette here, which is why it is assigned only
            // afterwards.
            indexed_ = shows_indices(palette);
        }
        palette_ = palette;

        picture.width = width_;
        picture.height = height_;
        picture.indexed = indexed_;
        // A canvas of exactly the screen's size is taken to have the screen's tall pixels; any
        // other size has square ones.
        picture.pixel_aspect = width_ == SCREEN_WIDTH && height_ == SCREEN_HEIGHT ? 5.0 / 6.0 : 1.0;
        if (indexed_) {
            picture.pixels = index_;
            picture.palette = palette_;
            picture.rgba.clear();
        } else {
            picture.pixels.clear();
            // The canvas has 3 bytes a pixel and the picture 4: pixel 2 goes from bytes 6 to 8 to
            // bytes 8 to 10, with byte 11 set to 255 because the laid canvas has no transparent
            // places.
            picture.rgba.resize(size_t(width_) * height_ * 4);
            for (size_t i = 0; i < index_.size(); ++i) {
                std::copy_n(rgb_.begin() + long(3 * i), 3, picture.rgba.begin() + long(4 * i));
                picture.rgba[4 * i + 3] = 255;
            }
        }
        return true;
    }

    std::string where() const override { return next_ == 0 ? name_ : fmt::format("{}: frame {}", name_, next_); }
    std::optional<int> speed() const override { return speed_; }
    // The whole file is in memory (DGifSlurp): only the canvas is laid again.
    bool cheap_to_read_again() const override { return true; }
    std::optional<double> frame_ms() const override { return mean_ms_; }
    std::optional<size_t> count() const override { return size_t(gif_->ImageCount); }
    // Every picture is laid on the whole canvas, however small its own part.
    std::string cost_problem() const override {
        return beyond_its_bytes(uint64_t(gif_->ImageCount), uint64_t(width_), uint64_t(height_), file_bytes_);
    }

private:
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    // Cuts a picture to the canvas so that the drawing loops stay inside the buffers. On a canvas
    // 320 wide, Left 300 and Width 50 give columns 300 up to 320; a picture wholly outside gives
    // an empty rectangle and draws nothing.
    Rect clip(const GifImageDesc& d) const {
        return {std::clamp(d.Left, 0, width_), std::clamp(d.Top, 0, height_),
                std::clamp(d.Left + std::max(d.Width, 0), 0, width_),
                std::clamp(d.Top + std::max(d.Height, 0), 0, height_)};
    }
    // Tells whether looking each index up in the palette gives the colour the canvas shows there.
    // It stops at the first difference, but runs over the whole canvas when all agree.
    bool shows_indices(const std::array<uint8_t, 768>& palette) const {
        for (size_t i = 0; i < index_.size(); ++i) {
            if (!std::equal(&rgb_[3 * i], &rgb_[3 * i] + 3, &palette[3 * size_t(index_[i])])) return false;
        }
        return true;
    }
    void fill_black(const Rect& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            std::fill_n(rgb_.begin() + long((size_t(y) * size_t(width_) + size_t(r.left)) * 3), 3 * (r.right - r.left), 0);
        }
        // The cleared pixels keep their old indices, which need not be black in the table, so the
        // index canvas no longer stands for the picture. An empty rectangle changed nothing and
        // leaves the flag alone.
        if (r.right > r.left && r.bottom > r.top) indexed_ = false;
    }
    // In hundredths of a second. A picture without a control block, or with no delay in it, counts
    // as a tenth of a second, so the total is above zero for any GIF that has pictures.
    int delay(int i) const {
        GraphicsControlBlock gcb{};
        if (DGifSavedExtensionToGCB(gif_.get(), i, &gcb) != GIF_OK || gcb.DelayTime <= 0) return kGifZeroDelay;
        return gcb.DelayTime;
    }

    std::string path_;
    uint64_t file_bytes_ = 0;
    std::unique_ptr<GifFileType, GifClose> gif_;
    int width_ = 0;
    int height_ = 0;
    int speed_ = 0;
    double mean_ms_ = 0;
    int next_ = 0;
    int dispose_ = DISPOSAL_UNSPECIFIED;
    Rect last_{};
    std::vector<uint8_t> rgb_, index_, saved_rgb_, saved_index_;
    std::array<uint8_t, 768> palette_{};  // the index canvas's colours
    std::array<uint8_t, 768> saved_palette_{};
    bool indexed_ = false;
    bool saved_indexed_ = false;
};

// --- any other video, through ffmpeg, at the pace the frames are to be shown

pc::SampleRate parse_rate(const std::string& text) {
    unsigned long num = 0, den = 0;
    // "30000/1001" gives {30000, 1001}. Text that is not two positive numbers of 32 bits, such as
    // "0/0" or "N/A", gives {0, 1}: callers test for the zero numerator, and the denominator can
    // still be divided by.
    if (std::sscanf(text.c_str(), "%lu/%lu", &num, &den) == 2 && num > 0 && den > 0 && num <= UINT32_MAX && den <= UINT32_MAX)
        return {uint32_t(num), uint32_t(den)};
    return {0, 1};
}

class VideoFile final : public PictureSource {
public:
    std::string open(const std::string& path) {
        path_ = path;
        const auto ffprobe = host::ffprobe_program();
        // Both programs are needed: ffprobe for the rate, shape and length here, ffmpeg for the
        // pictures later.
        if (!host::ffmpeg_program() || !ffprobe)
            return "not an FLI or GIF file (other video is read by ffmpeg, which is not installed)";
        std::string out;
        const std::string ended = host::run_for_output(
            *ffprobe,
            {"-v", "quiet", "-select_streams", "v:0", "-show_entries",
             "stream=avg_frame_rate,r_frame_rate,sample_aspect_ratio:format=duration", "-of", "default=nw=1",
             host::ffmpeg_file(path)},
            out);
        std::string avg, real, sar;
        for (size_t at = 0; at < out.size();) {
            // A last line without a newline ends at the end of the text, and the step past it then
            // ends the loop.
            const size_t end = std::min(out.find('\n', at), out.size());
            const std::string line = out.substr(at, end - at);
            at = end + 1;
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
            if (name == "avg_frame_rate") avg = value;
            if (name == "r_frame_rate") real = value;
            if (name == "sample_aspect_ratio") sar = value;
            // A length given as something other than a number reads as 0, which stands for not
            // known.
            if (name == "duration") duration_ = std::strtod(value.c_str(), nullptr);
        }
        if (!ended.empty() || (avg.empty() && real.empty()))
            return "not an FLI, GIF or video file that ffmpeg can read";
        // The average rate is preferred, then the stream's other rate, then 25 a second. The
        // numerator is therefore not zero after open(), as speed() and frame_ms() need for their
        // divisions.
        rate_ = parse_rate(avg);
        if (rate_.numerator == 0) rate_ = parse_rate(real);
        if (rate_.numerator == 0) rate_ = {25, 1};
        std::string colon_sar = sar;
        // The shape comes as "16:15"; with a slash parse_rate() can read it, giving 1.067. An
        // unusable one such as "0:1" leaves the pixels square.
        std::replace(colon_sar.begin(), colon_sar.end(), ':', '/');
        const pc::SampleRate aspect = parse_rate(colon_sar);
        if (aspect.numerator != 0) aspect_ = double(aspect.numerator) / aspect.denominator;
        return {};
    }

    std::string rewind() override {
        // The earlier reader is destroyed before the new one is made, so that two do not exist at
        // once.
        ffmpeg_.reset();
        // The rate is fixed in ffmpeg's arguments here, so pace() has to be called before
        // rewind(); a later call takes effect at the next one. The first video stream is chosen,
        // the same one ffprobe was asked about.
        ffmpeg_ = std::make_unique<FfmpegPictures>(
            path_, std::vector<std::string>{"-map", "0:v:0", "-an", "-vf",
                                            fmt::format("fps={}/{}", shown_.numerator, shown_.denominator)});
        next_ = 0;
        return ffmpeg_->start_error();
    }
    bool next(Picture& picture, std::string& error) override {
        ++next_;
        if (ffmpeg_->next(picture, error)) {
            picture.pixel_aspect = aspect_;
            return true;
        }
        // The end of the pictures and a failure both arrive here as false; how ffmpeg ended tells
        // them apart. An error already given by the reader is kept, being the more exact one.
        const std::string ended = ffmpeg_->finish();
        if (error.empty() && !ended.empty()) error = "ffmpeg could not read it (" + ended + ")";
        return false;
    }
    std::string where() const override { return next_ == 0 ? name_ : fmt::format("{}: frame {}", name_, next_); }
    std::optional<int> speed() const override {
        // At least 1, so that even a very fast video does not come out at speed 0.
        return std::max(1, speed_for_fps(double(rate_.numerator) / rate_.denominator));
    }
    std::optional<double> frame_ms() const override { return 1000.0 * rate_.denominator / rate_.numerator; }
    void pace(pc::SampleRate rate) override { shown_ = rate; }
    // As many as its length holds at the rate they are taken.
    std::optional<size_t> expected() const override {
        // An unknown length gives no estimate, and neither does an absurdly long one or one that
        // is not a number. Otherwise 10 seconds at 30000/1001 make 299.7, rounded to 300.
        if (!(duration_ > 0 && duration_ < 1e7)) return std::nullopt;
        return size_t(std::llround(duration_ * shown_.numerator / shown_.denominator));
    }

private:
    std::string path_;
    double duration_ = 0;  // seconds, by ffprobe; 0: not known
    pc::SampleRate rate_{25, 1};
    // The rate pictures are delivered at, set by pace(); rate_ is the file's own.
    pc::SampleRate shown_{25, 1};
    double aspect_ = 1.0;
    std::unique_ptr<FfmpegPictures> ffmpeg_;
    size_t next_ = 0;
};

// The first bytes of a file, as many as there are up to 6.
std::string leading_bytes(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return {};
    }
    std::string bytes(6, '\0');
    in.read(bytes.data(), 6);
    // A file shorter than 6 bytes gives a shorter string and no error, so users of the result must
    // check its size.
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

}  // namespace

std::string beyond_its_bytes(uint64_t frames, uint64_t width, uint64_t height, uint64_t bytes) {
    constexpr uint64_t kAnyFile = uint64_t{1} << 28;
    constexpr uint64_t kPerByte = 1024;
    const uint64_t pixels = frames * width * height;
    // A small file may still decode to 268435456 pixels, about 4194 frames of 320x200. Beyond that
    // each byte pays for 1024 pixels: 5000 such frames are 320000000 pixels and need a file of at
    // least 312500 bytes.
    const uint64_t most = std::max(kAnyFile, bytes * kPerByte);
    if (pixels <= most) return {};
    return fmt::format(
        "its {} frames of {}x{} are {} pixels to decode from {} bytes: more than the {} taken from a file of "
        "its size",
        frames, width, height, pixels, bytes, most);
}

std::unique_ptr<PictureSource> image_files(std::vector<std::string> paths, std::vector<std::string> names) {
    return std::make_unique<ImageFiles>(std::move(paths), std::move(names));
}

std::unique_ptr<PictureSource> animation_file(const std::string& path, const std::string& name, std::string& error) {
    auto named = [&](std::unique_ptr<PictureSource> source) {
        source->set_name(name);
        return source;
    };
    // The error must be empty on entry: leading_bytes() sets it only on failure, and an old text
    // would be taken for one.
    const std::string head = leading_bytes(path, error);
    if (!error.empty()) return nullptr;
    const auto magic = [&](uint16_t m) {
        // The number is stored low byte first at offset 4, so 0xAF12 is looked for as 12 then AF.
        // The size is checked first because a short file gives fewer bytes.
        return head.size() >= 6 && uint8_t(head[4]) == (m & 0xFF) && uint8_t(head[5]) == (m >> 8);
    };
    // Asked before the magic number below, so that an FLI of another size goes to the FLIC reader
    // and not to the library's, which decodes onto the 320x200 screen.
    if (for_flic_reader(path)) {
        auto flc = std::make_unique<FlicFile>();
        error = flc->open(path);
        if (!error.empty()) return nullptr;
        return named(std::move(flc));
    }
    if (magic(ANIM_MAGIC)) {
        auto fli = std::make_unique<FliFile>();
        error = fli->open(path);
        if (!error.empty()) return nullptr;
        return named(std::move(fli));
    }
    // A search allowed to match only at position 0, so a test of the beginning; it takes both
    // GIF87a and GIF89a.
    if (head.rfind("GIF8", 0) == 0) {
        auto gif = std::make_unique<GifFile>();
        error = gif->open(path);
        if (!error.empty()) return nullptr;
        return named(std::move(gif));
    }
    // Whatever was not recognised ends here, files of no known kind and empty ones included, so
    // the messages in VideoFile::open() also speak of FLI and GIF.
    auto video = std::make_unique<VideoFile>();
    error = video->open(path);
    if (!error.empty()) return nullptr;
    return named(std::move(video));
}

}  // namespace fli
