// The FLIC reader on files made by the test builder: every frame held against the
// pictures the builder encoded and against ffmpeg's decoder, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flic/flic.h"
#include "flic/size_check.h"
#include "tests/support/flc_builder.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace test_support;
using flc::Palette;
using flc::Picture;

// What a file shows: the picture and palette of every frame, the ring frame last.
struct Shown {
    std::vector<Picture> pictures;
    std::vector<Palette> palettes;
};

struct Corpus {
    std::string name;
    Bytes bytes;
    Shown shown;
    // ffmpeg (5.1) reads COPY only with rows padded to 4 bytes, where the format
    // has width x height bytes: such files are held against the builder alone.
    bool for_ffmpeg = true;
};

std::vector<uint8_t> rgb_of(const Picture& p, const Palette& palette) {
    std::vector<uint8_t> out;
    flic::to_rgb(p.pixels, palette, out);
    return out;
}

Palette six_to_eight(Palette p) {
    for (uint8_t& v : p) v = uint8_t((v & 0x3F) << 2 | (v & 0x3F) >> 4);
    return p;
}

// Every chunk type at 320x200 with a prefix chunk before frame 1 and the skipped
// kinds inside frames: COLOR_256 + BRUN, DELTA_FLC, COLOR_64 in part + LC, COPY,
// BLACK, DELTA_FLC beside PSTAMP and an unknown type, the ring frame.
Corpus every_chunk(uint16_t width, uint16_t height, std::string name) {
    Corpus c{std::move(name), {}, {}, width % 4 == 0};
    const Picture p1 = flc::noise(width, height, 1);
    const Picture p2 = flc::changed(p1, 2);
    const Picture p3 = flc::changed(p2, 3);
    const Picture p4 = flc::noise(width, height, 4, 15);
    const Picture p5{width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
    const Picture p6 = flc::changed(flc::changed(p5, 6), 7);
    const Palette pal1 = flc::gradient(1);
    // Entries 10..19 and 200..201 from a 6-bit palette.
    const Palette six = flc::gradient(9, true);
    Palette pal3 = pal1;
    std::vector<std::array<uint8_t, 3>> first, second;
    for (size_t i = 10; i < 20; ++i) first.push_back({six[i * 3], six[i * 3 + 1], six[i * 3 + 2]});
    for (size_t i = 200; i < 202; ++i) second.push_back({six[i * 3], six[i * 3 + 1], six[i * 3 + 2]});
    const Palette six8 = six_to_eight(six);
    for (size_t i : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 200, 201}) {
        for (size_t k = 0; k < 3; ++k) pal3[i * 3 + k] = six8[i * 3 + k];
    }
    Bytes thumbnail;
    put16(thumbnail, 10);
    put16(thumbnail, 10);
    put16(thumbnail, 1);
    thumbnail.resize(6 + 100, 7);

    std::vector<Bytes> frames = {
        frame({chunk(flc::kColor256, flc::palette_body(pal1)), chunk(flc::kBrun, flc::brun_body(p1))}),
        frame({chunk(flc::kDeltaFlc, flc::delta_flc_body(p1, p2))}),
        frame({chunk(flc::kColor64, flc::colour_body({{10, first}, {180, second}})),
               chunk(flc::kLc, flc::lc_body(p2, p3))}),
        frame({chunk(flc::kCopy, flc::copy_body(p4))}),
        frame({chunk(flc::kBlack, {})}),
        frame({chunk(flc::kPstamp, thumbnail), chunk(flc::kDeltaFlc, flc::delta_flc_body(p5, p6)),
               chunk(0x1234, Bytes(10, 0xEE))}),
        frame({chunk(flc::kDeltaFlc, flc::delta_flc_body(p6, p1)), chunk(flc::kColor256, flc::palette_body(pal1))}),
    };
    flc::HeaderOptions o;
    o.speed = 50;
    o.aspect_dx = 6;
    o.aspect_dy = 5;
    o.prefix = chunk(0, Bytes(10, 0));  // a prefix chunk: size, type 0xF100
    o.prefix[4] = 0x00;
    o.prefix[5] = 0xF1;
    c.bytes = flc::file(width, height, 6, frames, o);
    c.shown.pictures = {p1, p2, p3, p4, p5, p6, p1};
    c.shown.palettes = {pal1, pal1, pal3, pal3, pal3, pal3, pal1};
    return c;
}

// A run of DELTA_FLC frames: few rows changed, so line skips, last-byte words
// (odd widths), skips past 255 columns and, in wide rows, more than 255 packets.
Corpus deltas(uint16_t width, uint16_t height, int count, uint16_t magic, std::string name) {
    Corpus c{std::move(name), {}, {}};
    std::vector<Picture> pictures = {flc::noise(width, height, 11)};
    for (int i = 1; i < count; ++i) pictures.push_back(flc::changed(pictures.back(), uint32_t(20 + i)));
    if (width >= 640) {
        // A row of single pixels changed every 4 columns: a packet each.
        Picture busy = pictures.back();
        for (int x = 0; x < width; x += 4) busy.pixels[size_t(height / 2) * width + size_t(x)] ^= 0x55;
        pictures.push_back(busy);
    }
    const Palette palette = flc::gradient(5);
    std::vector<Bytes> frames = {
        frame({chunk(flc::kColor256, flc::palette_body(palette)), chunk(flc::kBrun, flc::brun_body(pictures[0]))})};
    for (size_t i = 1; i < pictures.size(); ++i) {
        frames.push_back(frame({chunk(flc::kDeltaFlc, flc::delta_flc_body(pictures[i - 1], pictures[i]))}));
    }
    frames.push_back(frame({chunk(flc::kDeltaFlc, flc::delta_flc_body(pictures.back(), pictures[0]))}));
    flc::HeaderOptions o;
    o.magic = magic;
    o.speed = 7;
    if (magic == flic::kFliMagic) {
        // FLI has no DELTA_FLC: its frames after the first are LC.
        frames.resize(1);
        for (size_t i = 1; i < pictures.size(); ++i) {
            frames.push_back(frame({chunk(flc::kLc, flc::lc_body(pictures[i - 1], pictures[i]))}));
        }
        frames.push_back(frame({chunk(flc::kLc, flc::lc_body(pictures.back(), pictures[0]))}));
    }
    c.bytes = flc::file(width, height, uint16_t(pictures.size()), frames, o);
    c.shown.pictures = pictures;
    c.shown.pictures.push_back(pictures[0]);
    c.shown.palettes.assign(c.shown.pictures.size(), palette);
    return c;
}

std::vector<Corpus> corpus() {
    std::vector<Corpus> all;
    all.push_back(every_chunk(320, 200, "every chunk 320x200"));
    all.push_back(every_chunk(333, 41, "every chunk 333x41"));
    all.push_back(every_chunk(332, 41, "every chunk 332x41"));
    all.push_back(deltas(321, 17, 8, flic::kFlcMagic, "deltas 321x17"));
    all.push_back(deltas(1280, 1024, 4, flic::kFlcMagic, "deltas 1280x1024"));
    all.push_back(deltas(640, 480, 4, flic::kFliMagic, "FLI 640x480"));
    return all;
}

struct Decoded {
    std::vector<std::vector<uint8_t>> rgb;
    std::string error;
};

// A file that is not in memory, as a host file is read: every read is counted, and
// from failing_at on, reads fail as a failing disk's do.
class CountedSource final : public flic::Source {
public:
    explicit CountedSource(Bytes bytes, uint64_t failing_at = UINT64_MAX)
        : bytes_(std::move(bytes)), failing_at_(failing_at) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, std::span<uint8_t> out, std::string& why) override {
        ++reads;
        largest = std::max(largest, out.size());
        total += out.size();
        if (offset + out.size() > failing_at_) {
            why = "Input/output error";
            return false;
        }
        std::copy_n(bytes_.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
        return true;
    }
    size_t reads = 0;
    size_t largest = 0;  // the most bytes one read asked for
    uint64_t total = 0;

private:
    Bytes bytes_;
    uint64_t failing_at_;
};

Decoded read_all(flic::Reader& reader, std::unique_ptr<flic::Source> source) {
    Decoded d;
    if (!reader.open(std::move(source), {}, d.error)) return d;
    std::vector<uint8_t> rgb;
    while (reader.next(d.error)) {
        flic::to_rgb(reader.picture(), reader.palette(), rgb);
        d.rgb.push_back(rgb);
    }
    return d;
}

Decoded read_all(const Bytes& bytes) {
    flic::Reader reader;
    Decoded d;
    if (!reader.open(bytes, d.error)) return d;
    std::vector<uint8_t> rgb;
    while (reader.next(d.error)) {
        flic::to_rgb(reader.picture(), reader.palette(), rgb);
        d.rgb.push_back(rgb);
    }
    return d;
}

TEST(FlicReader, EveryFrameIsThePictureTheBuilderEncoded) {
    for (const Corpus& c : corpus()) {
        SCOPED_TRACE(c.name);
        const Decoded d = read_all(c.bytes);
        EXPECT_EQ(d.error, "");
        ASSERT_EQ(d.rgb.size(), c.shown.pictures.size());
        for (size_t i = 0; i < d.rgb.size(); ++i) {
            EXPECT_TRUE(d.rgb[i] == rgb_of(c.shown.pictures[i], c.shown.palettes[i])) << "frame " << i + 1;
        }
    }
}

// Read from a file a frame at a time, as the tools read one, the frames are those
// of the file in memory; no read asks for more than the reader's window, so a
// frame of 1.3 MB (1280x1024) costs no more memory than one of a few bytes, and
// a listing reads only the headers.
TEST(FlicReader, AFileIsReadAFrameAtATimeThroughAWindow) {
    for (const Corpus& c : corpus()) {
        SCOPED_TRACE(c.name);
        flic::Reader reader;
        auto source = std::make_unique<CountedSource>(c.bytes);
        CountedSource& counted = *source;
        const Decoded d = read_all(reader, std::move(source));
        EXPECT_EQ(d.error, "");
        EXPECT_TRUE(d.rgb == read_all(c.bytes).rgb);
        EXPECT_LE(counted.largest, flic::Window::kCapacity);
        EXPECT_LE(counted.total, c.bytes.size() + 64 * 1024 * d.rgb.size());

        // Frame by frame through the headers alone: the same frames and chunks.
        std::vector<flic::FrameInfo> decoded, skipped;
        std::string error;
        reader.restart();
        while (reader.next(error)) decoded.push_back(reader.frame_info());
        auto headers = std::make_unique<CountedSource>(c.bytes);
        CountedSource& listed = *headers;
        ASSERT_TRUE(reader.open(std::move(headers), {}, error)) << error;
        while (reader.skip(error)) skipped.push_back(reader.frame_info());
        EXPECT_EQ(error, "");
        ASSERT_EQ(skipped.size(), decoded.size());
        for (size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped[i].offset, decoded[i].offset);
            EXPECT_EQ(skipped[i].found.size(), decoded[i].found.size());
        }
        EXPECT_LT(listed.total, 128 + 16 * 3 * skipped.size() + 4 * 1024);
    }
}

// A file that cannot be read further (a failing disk) ends the walk at the frame
// it fails in, named, whether the failure comes in its header or in its chunks;
// what is read ahead of a frame need not be readable.
TEST(FlicReader, AReadThatFailsEndsTheWalkNamingTheFrame) {
    const Corpus c = deltas(1280, 1024, 4, flic::kFlcMagic, "");
    const size_t f2 = size_t(le(c.bytes, 128, 4)) + 128;
    for (const uint64_t failing_at : {uint64_t{140}, uint64_t{f2 + 8}, uint64_t{f2 + 30}}) {
        SCOPED_TRACE(failing_at);
        flic::Reader reader;
        const Decoded d = read_all(reader, std::make_unique<CountedSource>(c.bytes, failing_at));
        const size_t frame = failing_at < f2 ? 1 : 2;
        EXPECT_EQ(d.rgb.size(), frame - 1);
        EXPECT_EQ(d.error, "frame " + std::to_string(frame) + ": it cannot be read: Input/output error");
    }
}

// ffmpeg as a black-box reference: the frames it gives are ours, one for one.
TEST(FlicReader, EveryFrameIsFfmpegs) {
    if (testproc::find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir("kb_flic");
    for (const Corpus& c : corpus()) {
        if (!c.for_ffmpeg) continue;
        SCOPED_TRACE(c.name);
        const auto path = dir.write("f.flc", c.bytes);
        const testproc::Result r = testproc::run(
            {"ffmpeg", "-v", "error", "-i", path.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded d = read_all(c.bytes);
        const size_t frame_bytes = d.rgb.at(0).size();
        ASSERT_EQ(r.out.size() % frame_bytes, 0u);
        // ffmpeg gives the ring frame too: frames + 1, as the walk does.
        EXPECT_EQ(r.out.size() / frame_bytes, d.rgb.size());
        const size_t width = c.shown.pictures[0].width;
        for (size_t i = 0; i < std::min(r.out.size() / frame_bytes, d.rgb.size()); ++i) {
            size_t differ = 0;
            for (size_t k = 0; k < frame_bytes; ++k) {
                // ffmpeg (5.1) passes over DELTA_FLC's last-byte word, which puts the
                // last pixel of an odd width: that column is held against the builder.
                if (width % 2 != 0 && k / 3 % width == width - 1) continue;
                differ += d.rgb[i][k] != uint8_t(r.out[i * frame_bytes + k]);
            }
            EXPECT_EQ(differ, 0u) << "frame " << i + 1;
        }
    }
}

// A small file of three frames and the ring frame for the damage below.
Bytes small_file() {
    const Picture p1 = flc::noise(16, 8, 1);
    const Picture p2 = flc::changed(p1, 2);
    const Picture p3 = flc::changed(p2, 3);
    return flc::file(16, 8, 3,
                     {frame({chunk(flc::kColor256, flc::palette_body(flc::gradient(1))),
                             chunk(flc::kBrun, flc::brun_body(p1))}),
                      frame({chunk(flc::kDeltaFlc, flc::delta_flc_body(p1, p2))}),
                      frame({chunk(flc::kLc, flc::lc_body(p2, p3))}),
                      frame({chunk(flc::kDeltaFlc, flc::delta_flc_body(p3, p1))})});
}

// Where frame n of a file without a prefix chunk starts.
size_t frame_offset(const Bytes& f, int n) {
    size_t at = 128;
    for (int i = 1; i < n; ++i) at += le(f, at, 4);
    return at;
}

TEST(FlicReader, DamagedFilesEndWithAnErrorNamingTheFrame) {
    const Bytes good = small_file();
    struct Case {
        std::string name;
        Bytes bytes;
        size_t frames_read;   // frames decoded before the error
        std::string error;    // in open's or next's error; "" none
    };
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)); };
    auto poked = [&](size_t at, std::vector<uint8_t> v) {
        Bytes b = good;
        std::copy(v.begin(), v.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    const size_t f2 = frame_offset(good, 2), f3 = frame_offset(good, 3), ring = frame_offset(good, 4);
    const std::vector<Case> cases = {
        {"empty", {}, 0, "0 bytes: shorter than a FLIC header"},
        {"half a header", cut(100), 0, "100 bytes: shorter than a FLIC header"},
        {"not FLIC", poked(4, {0x34, 0x12}), 0, "magic 0x1234: not a FLIC file"},
        {"no width", poked(8, {0, 0}), 0, "FLC (AF12): a picture of 0 x 8 pixels"},
        {"too large", poked(8, {0xFF, 0xFF, 0xFF, 0xFF}), 0, "65535 x 65535 pixels is larger"},
        {"16-bit", poked(12, {16, 0}), 0, "depth 16: only 8-bit colour"},
        {"header only", cut(128), 0, "frame 1: the file ends before it"},
        {"in a frame header", cut(f2 + 5), 1, "frame 2: the file ends 5 bytes into its header"},
        {"in a frame body", cut(f3 + 20), 2, "frame 3: the file ends 20 bytes into its"},
        {"bad frame magic", poked(f2 + 4, {0x11, 0x22}), 1, "frame 2: magic 0x2211 at offset"},
        // Prefix chunks come before frame 1 only.
        {"prefix magic after frame 1", poked(f2 + 4, {0x00, 0xF1}), 1, "frame 2: magic 0xF100 at offset"},
        {"frame shorter than its header", poked(f3, {3, 0, 0, 0}), 2, "frame 3: its size 3 is shorter"},
        {"frame past the end", poked(f2, {0xFF, 0xFF, 0xFF, 0x7F}), 1, "frame 2: the file ends"},
        // Chunk sizes that lie are decoded up to the frame's end: no error.
        {"chunk past the frame", poked(f2 + 16, {0xFF, 0xFF, 0, 0}), 4, ""},
        {"chunk shorter than its header", poked(f2 + 16, {2, 0, 0, 0}), 4, ""},
        {"more chunks than there are", poked(f3 + 6, {0xFF, 0xFF}), 4, ""},
        // DELTA_FLC and LC counts that promise more than there is.
        {"delta line count", poked(f2 + 22, {0xFF, 0x3F}), 4, ""},
        {"delta skips past the picture", poked(f2 + 24, {0x00, 0xC0}), 4, ""},
        {"LC lines", poked(f3 + 24, {0xFF, 0xFF}), 4, ""},
        // A file that ends where its ring frame would start has none.
        {"no ring frame", cut(ring), 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flic::Reader reader;
        std::string error;
        size_t read = 0;
        if (reader.open(c.bytes, error)) {
            while (reader.next(error)) {
                ++read;
                ASSERT_LE(read, size_t{5}) << "the walk goes on past the file's frames";
            }
        }
        EXPECT_EQ(read, c.frames_read);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// A word of a chunk's data cut after its first byte ends the chunk there, read in
// place or through the window: the chunk after it is not taken for more of it.
TEST(FlicReader, AWordCutByTheChunksEndEndsTheChunk) {
    const Picture p1 = flc::noise(16, 8, 1);
    // One line to change, then the first byte of its packet count alone.
    const Bytes cut_delta = {1, 0, 5};
    const Bytes file = flc::file(16, 8, 2,
                                 {frame({chunk(flc::kColor256, flc::palette_body(flc::gradient(1))),
                                         chunk(flc::kBrun, flc::brun_body(p1))}),
                                  frame({chunk(flc::kDeltaFlc, cut_delta),
                                         chunk(flc::kColor256, flc::palette_body(flc::gradient(2)))})});
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "in place" : "through the window");
        flic::Reader reader;
        std::string error;
        ASSERT_TRUE(in_place ? reader.open(file, error)
                             : reader.open(std::make_unique<CountedSource>(file), {}, error))
            << error;
        ASSERT_TRUE(reader.next(error)) << error;
        ASSERT_TRUE(reader.next(error)) << error;
        // The colours are the chunk's own, not lines of pixels.
        EXPECT_TRUE(std::equal(p1.pixels.begin(), p1.pixels.end(), reader.picture().begin()));
        const flc::Palette colours = flc::gradient(2);
        EXPECT_TRUE(std::equal(colours.begin(), colours.end(), reader.palette().begin()));
    }
}

// A pixel no frame has drawn is black: on the first frame decoded, after
// restart() and in a file opened after another of the same size; before a frame
// is decoded there is no picture.
TEST(FlicReader, APixelNoFrameDrewIsBlack) {
    const Picture black{16, 8, std::vector<uint8_t>(16 * 8, 0)};
    Picture one_line = black;
    std::fill_n(one_line.pixels.begin() + 3 * 16, 16, uint8_t{9});
    const Picture p2 = flc::noise(16, 8, 2);
    const Bytes partial = flc::file(16, 8, 2, {frame({chunk(flc::kLc, flc::lc_body(black, one_line))}),
                                               frame({chunk(flc::kBrun, flc::brun_body(p2))})});
    const Bytes empty = flc::file(16, 8, 1, {frame({})});
    auto picture = [](const flic::Reader& r) { return std::vector<uint8_t>(r.picture().begin(), r.picture().end()); };
    flic::Reader reader;
    std::string error;
    ASSERT_TRUE(reader.open(partial, error)) << error;
    EXPECT_TRUE(reader.picture().empty());
    ASSERT_TRUE(reader.next(error)) << error;
    EXPECT_EQ(picture(reader), one_line.pixels);
    ASSERT_TRUE(reader.next(error)) << error;
    EXPECT_EQ(picture(reader), p2.pixels);
    reader.restart();
    ASSERT_TRUE(reader.next(error)) << error;
    EXPECT_EQ(picture(reader), one_line.pixels);

    ASSERT_TRUE(reader.open(partial, error)) << error;
    ASSERT_TRUE(reader.skip(error)) << error;
    EXPECT_TRUE(reader.picture().empty());
    ASSERT_TRUE(reader.next(error)) << error;
    EXPECT_EQ(picture(reader), p2.pixels);
    ASSERT_TRUE(reader.open(empty, error)) << error;
    ASSERT_TRUE(reader.next(error)) << error;
    EXPECT_EQ(picture(reader), black.pixels);
}

TEST(FlicReader, HeaderFieldsAndTheLoopAfterTheRingFrame) {
    Corpus c = every_chunk(320, 200, "");
    flic::Reader reader;
    std::string error;
    ASSERT_TRUE(reader.open(c.bytes, error)) << error;
    const flic::Header& h = reader.header();
    EXPECT_EQ(h.kind_name(), "FLC (AF12)");
    EXPECT_EQ(h.frames, 6);
    EXPECT_DOUBLE_EQ(h.frame_ms(), 50.0);
    EXPECT_EQ(h.aspect_dx, 6);
    EXPECT_EQ(h.aspect_dy, 5);
    EXPECT_EQ(reader.frame_count(), 7u);
    EXPECT_TRUE(reader.has_ring());
    std::vector<bool> changed;
    while (reader.next(error)) changed.push_back(reader.palette_changed());
    EXPECT_EQ(changed, (std::vector<bool>{true, false, true, false, false, false, true}));
    EXPECT_TRUE(reader.is_ring());
    // Round again: frame 2 follows the ring frame, onto the picture it left.
    reader.loop();
    ASSERT_TRUE(reader.next(error)) << error;
    EXPECT_EQ(reader.frame_number(), 2u);
    std::vector<uint8_t> rgb;
    flic::to_rgb(reader.picture(), reader.palette(), rgb);
    EXPECT_TRUE(rgb == rgb_of(c.shown.pictures[1], c.shown.palettes[1]));

    // Frame 1 is where oframe1 says, past bytes that are no prefix chunk.
    {
        const Picture p1 = flc::noise(16, 8, 1);
        flc::HeaderOptions o;
        o.prefix = Bytes(20, 0xAB);
        const Bytes f = flc::file(16, 8, 1,
                                  {frame({chunk(flc::kColor256, flc::palette_body(flc::gradient(1))),
                                          chunk(flc::kBrun, flc::brun_body(p1))}),
                                   frame({})},
                                  o);
        const Decoded d = read_all(f);
        EXPECT_EQ(d.error, "");
        ASSERT_EQ(d.rgb.size(), 2u);
        EXPECT_TRUE(d.rgb[0] == rgb_of(p1, flc::gradient(1)));
    }

    // FLI counts its speed in 1/70 s.
    const Corpus fli = deltas(640, 480, 2, flic::kFliMagic, "");
    ASSERT_TRUE(reader.open(fli.bytes, error)) << error;
    EXPECT_EQ(reader.header().kind_name(), "FLI (AF11)");
    EXPECT_DOUBLE_EQ(reader.header().frame_ms(), 100.0);
}

// An FLI's frames say at which size they decode: only at their own.
TEST(FlicSizeCheck, FramesDecodeOnlyAtTheirOwnSize) {
    const Corpus wide = deltas(640, 480, 2, flic::kFliMagic, "");
    EXPECT_TRUE(flic::frames_decode_at(wide.bytes, 640, 480));
    for (const auto& [w, h] : {std::pair{320, 200}, {639, 480}, {641, 480}, {640, 479}, {640, 481}, {1280, 240}}) {
        EXPECT_FALSE(flic::frames_decode_at(wide.bytes, uint16_t(w), uint16_t(h))) << w << "x" << h;
    }
    const Corpus screen = deltas(320, 200, 3, flic::kFliMagic, "");
    EXPECT_TRUE(flic::frames_decode_at(screen.bytes, 320, 200));
    EXPECT_FALSE(flic::frames_decode_at(screen.bytes, 640, 480));
    EXPECT_FALSE(flic::frames_decode_at(screen.bytes, 160, 100));
}

}  // namespace
