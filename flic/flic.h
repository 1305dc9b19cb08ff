// A reader of the whole FLIC family, for the tools: FLI (magic 0xAF11) and FLC
// (0xAF12) of any size the header gives that fits in memory, with 8-bit pixels
// and a palette of 256 colours of 8 bits a component.
//
//   flic::Reader reader;
//   std::string error;
//   if (!reader.open(std::move(source), error)) ...       // "not a FLIC file", ...
//   while (reader.next(error)) {                           // frame 1, 2, ..., the ring frame
//       use(reader.picture());                             // width x height indices
//       use(reader.palette(), reader.palette_changed());   // 768 bytes, RGB
//   }
//   if (!error.empty()) ...                                // "frame 3: ..."
//
// The file is read from its source a frame at a time, through a window of a
// megabyte at most, so a file of any length costs the picture and that window.
// next() decodes onto the picture and palette of the frame before, as a player
// shows them. After the ring frame (which turns the last frame back into the
// first), loop() goes on with frame 2, so that play can go round for ever.
// Damaged files never make the reader read or write outside its buffers: a frame
// that cannot be read ends the walk with an error naming it, and chunk data that
// runs out stops that chunk with what it drew kept.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flic/source.h"
#include "flic/window.h"

namespace flic {

constexpr uint16_t kFliMagic = 0xAF11;
constexpr uint16_t kFlcMagic = 0xAF12;
constexpr uint16_t kFrameMagic = 0xF1FA;
constexpr uint16_t kPrefixMagic = 0xF100;
constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kFrameHeaderSize = 16;
constexpr uint32_t kChunkHeaderSize = 6;
// The largest picture the reader holds: 64 Mi pixels (8192 x 8192).
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// Chunk types.
enum ChunkType : uint16_t {
    kColor256 = 4,   // palette, 8 bits a component
    kDeltaFlc = 7,   // word-oriented line delta
    kColor64 = 11,   // palette, 6 bits a component
    kLc = 12,        // byte-oriented line delta
    kBlack = 13,     // the whole picture colour 0
    kBrun = 15,      // byte runs, every line
    kCopy = 16,      // the pixels uncompressed
    kPstamp = 18,    // a thumbnail, passed over
};

enum class Kind { Fli, Flc };

struct Header {
    Kind kind = Kind::Fli;
    uint32_t size = 0;     // the whole file by its header
    uint16_t magic = 0;
    uint16_t frames = 0;   // the ring frame not counted; 0 in a file never finished
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
    uint32_t speed = 0;    // FLI: 1/70 s, 16 bits; FLC: milliseconds
    uint16_t aspect_dx = 0;  // FLC: the shape of a pixel, dx : dy; 0 where not set
    uint16_t aspect_dy = 0;
    uint32_t oframe1 = 0;  // FLC: offset of frame 1 and of frame 2; 0 where not set
    uint32_t oframe2 = 0;

    // "FLI (AF11)" or "FLC (AF12)".
    std::string kind_name() const;
    // The delay between frames in milliseconds.
    double frame_ms() const;
};

// The header of bytes (at least kHeaderSize of them), whatever its magic.
Header header_from_bytes(std::span<const uint8_t> bytes);
// The 128 bytes of a header, by its kind (FLC's wider speed, aspect and offsets);
// the fields it does not hold are 0.
std::array<uint8_t, kHeaderSize> header_to_bytes(const Header& header);
// Whether bytes begin with a FLIC header the reader takes; if not, why.
bool check_header(const Header& header, uint64_t file_size, std::string& why);

// "DELTA_FLC", "BRUN", ...; "type 17 (passed over)" for a type no reader knows.
std::string chunk_name(uint16_t type);

// Where a frame lay in the file and the chunks its header led to.
struct FrameInfo {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint16_t chunks = 0;  // as its header counts them
    struct Chunk {
        uint16_t type = 0;
        uint32_t size = 0;
        bool cut = false;  // runs past the frame's end: decoded up to it
    };
    std::vector<Chunk> found;  // those the frame holds; a chunk shorter than its header ends them
};

class Reader {
public:
    // Takes the file's source. False, with why in error, for a file that is not a
    // FLIC file or whose picture cannot be held. initial: the palette before the
    // first colour chunk (black by default), as the display had it.
    bool open(std::unique_ptr<Source> source, const std::array<uint8_t, 768>& initial, std::string& error);
    // The same for a file in memory.
    bool open(std::vector<uint8_t> bytes, std::string& error);
    bool open(std::vector<uint8_t> bytes, const std::array<uint8_t, 768>& initial, std::string& error);

    const Header& header() const { return header_; }
    uint64_t file_size() const { return source_ ? source_->size() : 0; }
    // The frames the walk gives: frame 1, frames 2..frames and the ring frame (when
    // the file has one: it may end just before it).
    uint32_t frame_count() const;
    bool has_ring() const { return ring_; }

    // Decodes the next frame; false at the end (error empty) or for a frame that
    // cannot be read (error names it: "frame 3: ...").
    bool next(std::string& error);
    // Steps over the next frame as next() does, reading only its headers: its
    // number and frame_info() are next()'s, and so is the walk's end (decoding
    // never ends it), but the picture and palette are left as they were.
    bool skip(std::string& error);
    // After the ring frame: the walk goes on with frame 2 (or with frame 1 again
    // when the file has no ring frame).
    void loop();
    // Back before frame 1, with the picture and palette open() began with.
    void restart();

    // Of the frame last decoded: its number (1 is the first, frame_count() the
    // ring frame), whether it set colours, and whether it is the ring frame.
    uint32_t frame_number() const { return number_; }
    bool palette_changed() const { return palette_changed_; }
    bool is_ring() const { return ring_ && number_ == frame_count(); }
    const FrameInfo& frame_info() const { return info_; }

    // width x height indices, rows back to back, from the first frame next()
    // decoded on (before it, empty); 256 RGB entries.
    std::span<const uint8_t> picture() const { return pixels_; }
    const std::array<uint8_t, 768>& palette() const { return palette_; }

private:
    // The bytes [at, at + n) of the file, or null where it has none or they
    // cannot be read.
    const uint8_t* peek(uint64_t at, size_t n);
    uint64_t past_prefix(uint64_t at);
    bool read_frame(uint32_t number, bool decode, std::string& error);
    void decode_chunk(uint16_t type, Cursor data);

    std::unique_ptr<Source> source_;
    std::optional<Window> window_;
    Header header_;
    FrameInfo info_;
    std::vector<uint8_t> pixels_;
    std::array<uint8_t, 768> initial_{};
    std::array<uint8_t, 768> palette_{};
    uint64_t first_ = 0;   // where frame 1 starts
    uint64_t second_ = 0;  // where frame 2 starts (known once frame 1 is read)
    uint64_t at_ = 0;      // where the next frame starts
    uint32_t number_ = 0;
    bool ring_ = false;
    bool palette_changed_ = false;
    bool black_ = true;  // every pixel is 0
};

// Indices through a palette to RGB24, rows back to back.
void to_rgb(std::span<const uint8_t> picture, const std::array<uint8_t, 768>& palette,
            std::vector<uint8_t>& rgb);

}  // namespace flic
