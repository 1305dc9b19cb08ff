#include "flic/flic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"

namespace flic {

namespace {

// A field that lies past the end of b reads as 0.
uint16_t u16(std::span<const uint8_t> b, size_t at) { return at + 2 <= b.size() ? base::load_le16(b.data() + at) : 0; }
uint32_t u32(std::span<const uint8_t> b, size_t at) { return at + 4 <= b.size() ? base::load_le32(b.data() + at) : 0; }

// Writes into the picture clipped to its end: a run past a row's end goes on in
// the next row, as the pixels lie in memory.
class Canvas {
public:
    Canvas(std::vector<uint8_t>& pixels, uint16_t width) : pixels_(pixels), width_(width) {}
    size_t row(uint32_t y) const { return size_t{y} * width_; }
    bool has_row(uint32_t y) const { return row(y) < pixels_.size(); }
    void put(size_t pos, std::span<const uint8_t> from) {
        if (pos >= pixels_.size()) return;
        std::memcpy(pixels_.data() + pos, from.data(), std::min(from.size(), pixels_.size() - pos));
    }
    void fill(size_t pos, uint8_t value, size_t n) {
        if (pos >= pixels_.size()) return;
        std::memset(pixels_.data() + pos, value, std::min(n, pixels_.size() - pos));
    }
    void set(size_t pos, uint8_t value) {
        if (pos < pixels_.size()) pixels_[pos] = value;
    }

private:
    std::vector<uint8_t>& pixels_;
    size_t width_;
};

uint8_t from_6_bits(uint8_t v) {
    v &= 0x3F;
    return uint8_t(v << 2 | v >> 4);
}

// COLOR_256 and COLOR_64: packets of a count of entries to skip and a count to set
// (0: 256).
void decode_colours(Cursor& c, std::array<uint8_t, 768>& palette, bool six_bits) {
    uint16_t packets = 0;
    if (!c.word(packets)) return;
    size_t index = 0;
    while (packets-- > 0) {
        uint8_t skip = 0, count = 0;
        if (!c.byte(skip) || !c.byte(count)) return;
        index += skip;
        const size_t n = count == 0 ? 256 : count;
        const auto rgb = c.take(n * 3);
        for (size_t i = 0; i + 3 <= rgb.size(); i += 3, ++index) {
            if (index >= 256) continue;
            for (size_t k = 0; k < 3; ++k) {
                palette[index * 3 + k] = six_bits ? from_6_bits(rgb[i + k]) : rgb[i + k];
            }
        }
        if (rgb.size() < n * 3) return;
    }
}

// BRUN: every line a count byte (unreliable in wide pictures, so the line's width
// ends it instead), then runs: n >= 0 repeats the next byte n times, n < 0 copies
// -n bytes.
void decode_brun(Cursor& c, Canvas& canvas, uint16_t width, uint16_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t ignored = 0;
        if (!c.byte(ignored)) return;
        size_t x = 0;
        while (x < width) {
            uint8_t size = 0;
            if (!c.byte(size)) return;
            const auto n = static_cast<int8_t>(size);
            if (n >= 0) {
                uint8_t value = 0;
                if (!c.byte(value)) return;
                canvas.fill(canvas.row(y) + x, value, size_t(n));
                x += size_t(n);
            } else {
                const auto bytes = c.take(size_t(-n));
                canvas.put(canvas.row(y) + x, bytes);
                if (bytes.size() < size_t(-n)) return;
                x += size_t(-n);
            }
        }
    }
}

// LC: the first line and the count of lines, then every line a count of packets of
// a column skip and n > 0 bytes to copy or n < 0 for one byte repeated -n times.
void decode_lc(Cursor& c, Canvas& canvas) {
    uint16_t first = 0, lines = 0;
    if (!c.word(first) || !c.word(lines)) return;
    for (uint32_t y = first; y < uint32_t{first} + lines && canvas.has_row(y); ++y) {
        uint8_t packets = 0;
        if (!c.byte(packets)) return;
        size_t pos = canvas.row(y);
        while (packets-- > 0) {
            uint8_t skip = 0, size = 0;
            if (!c.byte(skip) || !c.byte(size)) return;
            pos += skip;
            const auto n = static_cast<int8_t>(size);
            if (n >= 0) {
                const auto bytes = c.take(size_t(n));
                canvas.put(pos, bytes);
                if (bytes.size() < size_t(n)) return;
                pos += size_t(n);
            } else {
                uint8_t value = 0;
                if (!c.byte(value)) return;
                canvas.fill(pos, value, size_t(-n));
                pos += size_t(-n);
            }
        }
    }
}

// DELTA_FLC: the count of lines that carry packets; every such line starts with
// words whose top two bits say what they are: 11 skips -word lines, 10 puts its
// low byte in the line's last pixel, 00 is the count of packets that follows. A
// packet is a column skip and n > 0 words to copy or n < 0 for one word repeated.
void decode_delta_flc(Cursor& c, Canvas& canvas, uint16_t width) {
    uint16_t lines = 0;
    if (!c.word(lines)) return;
    uint32_t y = 0;
    for (uint32_t line = 0; line < lines; ++line, ++y) {
        uint16_t word = 0;
        for (;;) {
            if (!c.word(word)) return;
            if ((word & 0xC000) == 0xC000) {
                y += 0x10000u - word;
                if (!canvas.has_row(y)) return;
            } else if ((word & 0xC000) == 0x8000) {
                if (canvas.has_row(y)) canvas.set(canvas.row(y) + width - 1, uint8_t(word));
            } else if ((word & 0xC000) == 0) {
                break;
            } else {
                return;  // 01 means nothing: the rest cannot be trusted
            }
        }
        if (!canvas.has_row(y)) return;
        size_t pos = canvas.row(y);
        for (uint16_t packets = word; packets > 0; --packets) {
            uint8_t skip = 0, size = 0;
            if (!c.byte(skip) || !c.byte(size)) return;
            pos += skip;
            const auto n = static_cast<int8_t>(size);
            if (n >= 0) {
                const auto bytes = c.take(size_t(n) * 2);
                canvas.put(pos, bytes);
                if (bytes.size() < size_t(n) * 2) return;
                pos += size_t(n) * 2;
            } else {
                const auto pair = c.take(2);
                if (pair.size() < 2) return;
                for (int i = 0; i < -n; ++i, pos += 2) canvas.put(pos, pair);
            }
        }
    }
}

}  // namespace

std::string chunk_name(uint16_t type) {
    switch (type) {
        case kColor256: return "COLOR_256";
        case kDeltaFlc: return "DELTA_FLC";
        case kColor64: return "COLOR_64";
        case kLc: return "LC";
        case kBlack: return "BLACK";
        case kBrun: return "BRUN";
        case kCopy: return "COPY";
        case kPstamp: return "PSTAMP (passed over)";
        default: return fmt::format("type {} (passed over)", type);
    }
}

std::string Header::kind_name() const { return kind == Kind::Flc ? "FLC (AF12)" : "FLI (AF11)"; }

double Header::frame_ms() const { return kind == Kind::Flc ? double(speed) : speed * 1000.0 / 70.0; }

Header header_from_bytes(std::span<const uint8_t> b) {
    Header h;
    h.size = u32(b, 0);
    h.magic = u16(b, 4);
    h.kind = h.magic == kFlcMagic ? Kind::Flc : Kind::Fli;
    h.frames = u16(b, 6);
    h.width = u16(b, 8);
    h.height = u16(b, 10);
    h.depth = u16(b, 12);
    h.flags = u16(b, 14);
    if (h.kind == Kind::Flc) {
        h.speed = u32(b, 16);
        h.aspect_dx = u16(b, 38);
        h.aspect_dy = u16(b, 40);
        h.oframe1 = u32(b, 80);
        h.oframe2 = u32(b, 84);
    } else {
        h.speed = u16(b, 16);
    }
    return h;
}

std::array<uint8_t, kHeaderSize> header_to_bytes(const Header& h) {
    std::array<uint8_t, kHeaderSize> b{};
    base::store_le32(b.data(), h.size);
    base::store_le16(b.data() + 4, h.kind == Kind::Flc ? kFlcMagic : kFliMagic);
    base::store_le16(b.data() + 6, h.frames);
    base::store_le16(b.data() + 8, h.width);
    base::store_le16(b.data() + 10, h.height);
    base::store_le16(b.data() + 12, h.depth);
    base::store_le16(b.data() + 14, h.flags);
    if (h.kind == Kind::Flc) {
        base::store_le32(b.data() + 16, h.speed);
        base::store_le16(b.data() + 38, h.aspect_dx);
        base::store_le16(b.data() + 40, h.aspect_dy);
        base::store_le32(b.data() + 80, h.oframe1);
        base::store_le32(b.data() + 84, h.oframe2);
    } else {
        base::store_le16(b.data() + 16, uint16_t(h.speed));
    }
    return b;
}

bool check_header(const Header& h, uint64_t file_size, std::string& why) {
    if (file_size < kHeaderSize) {
        why = fmt::format("{} bytes: shorter than a FLIC header of {}", file_size, kHeaderSize);
    } else if (h.magic != kFliMagic && h.magic != kFlcMagic) {
        why = fmt::format("magic 0x{:04X}: not a FLIC file (FLI 0xAF11, FLC 0xAF12)", h.magic);
    } else if (h.width == 0 || h.height == 0) {
        why = fmt::format("{}: a picture of {} x {} pixels", h.kind_name(), h.width, h.height);
    } else if (uint64_t{h.width} * h.height > kMaxPixels) {
        why = fmt::format("{}: {} x {} pixels is larger than the {} pixels a picture may have",
                          h.kind_name(), h.width, h.height, kMaxPixels);
    } else if (h.depth != 8 && h.depth != 0) {
        why = fmt::format("{}: depth {}: only 8-bit colour is read", h.kind_name(), h.depth);
    } else {
        return true;
    }
    return false;
}

bool Reader::open(std::vector<uint8_t> bytes, std::string& error) {
    return open(std::move(bytes), std::array<uint8_t, 768>{}, error);
}

bool Reader::open(std::vector<uint8_t> bytes, const std::array<uint8_t, 768>& initial, std::string& error) {
    return open(std::make_unique<MemorySource>(std::move(bytes)), initial, error);
}

bool Reader::open(std::unique_ptr<Source> source, const std::array<uint8_t, 768>& initial, std::string& error) {
    window_.reset();
    source_ = std::move(source);
    window_.emplace(*source_);
    const uint64_t size = source_->size();
    std::array<uint8_t, kHeaderSize> head{};
    const size_t have = size_t(std::min<uint64_t>(size, kHeaderSize));
    if (have > 0 && !source_->read(0, std::span<uint8_t>(head).first(have), error)) return false;
    header_ = header_from_bytes(std::span<const uint8_t>(head).first(have));
    if (!check_header(header_, size, error)) return false;
    initial_ = initial;
    first_ = header_.oframe1 >= kHeaderSize && header_.oframe1 < size ? header_.oframe1 : kHeaderSize;

    // A file may end just after its last frame, without the ring frame: walk the
    // frame sizes to see. A frame that cannot be stepped over is left for next().
    ring_ = header_.frames > 0;
    uint64_t at = first_;
    for (uint32_t n = 0; ring_ && n < header_.frames; ++n) {
        if (n == 0) at = past_prefix(at);
        const uint8_t* frame = peek(at, kFrameHeaderSize);
        if (frame == nullptr) break;
        const uint32_t frame_size = base::load_le32(frame);
        if (frame_size < kFrameHeaderSize) break;
        at += frame_size;
        if (n + 1 == header_.frames && at == size) ring_ = false;
    }
    window_->clear_failure();
    restart();
    return true;
}

void Reader::restart() {
    palette_ = initial_;
    // The picture is made black with the first frame decoded: a file whose first
    // frame cannot be read, or that is only listed, costs no picture.
    pixels_.clear();
    black_ = true;
    at_ = first_;
    second_ = 0;
    number_ = 0;
    palette_changed_ = false;
    info_ = {};
}

uint32_t Reader::frame_count() const {
    if (header_.frames == 0) return 1;
    return uint32_t{header_.frames} + (ring_ ? 1 : 0);
}

bool Reader::next(std::string& error) {
    error.clear();
    if (number_ >= frame_count()) return false;
    return read_frame(number_ + 1, true, error);
}

bool Reader::skip(std::string& error) {
    error.clear();
    if (number_ >= frame_count()) return false;
    return read_frame(number_ + 1, false, error);
}

void Reader::loop() {
    if (number_ < frame_count()) return;
    if (!ring_) {
        at_ = first_;
        number_ = 0;
        return;
    }
    const bool second_set = header_.oframe2 > first_ && header_.oframe2 < file_size();
    at_ = second_set ? header_.oframe2 : second_;
    number_ = 1;
    if (frame_count() == 1 || at_ == 0) {
        at_ = first_;
        number_ = 0;
    }
}

const uint8_t* Reader::peek(uint64_t at, size_t n) {
    const uint64_t size = file_size();
    if (at > size || n > size - at) return nullptr;
    size_t available = 0;
    return window_->get(at, n, at + n, available);
}

uint64_t Reader::past_prefix(uint64_t at) {
    // Prefix chunks (settings of the program that made the file) stand before frame 1.
    for (;;) {
        const uint8_t* chunk = peek(at, kFrameHeaderSize);
        if (chunk == nullptr || base::load_le16(chunk + 4) != kPrefixMagic) return at;
        const uint32_t size = base::load_le32(chunk);
        if (size < kFrameHeaderSize) return at;
        at += size;
    }
}

bool Reader::read_frame(uint32_t number, bool decode, std::string& error) {
    auto fail = [&](std::string why) {
        // A file of 65,535 frames has no frame 65,536 of its own.
        const bool ring = ring_ && number == frame_count();
        error = fmt::format("frame {}{}: {}", number, ring ? " (the ring frame)" : "", why);
        number_ = frame_count();  // the walk ends here
        return false;
    };
    auto unreadable = [&] {
        const std::string why = window_->why();
        window_->clear_failure();
        return fail("it cannot be read: " + why);
    };
    const uint64_t size = file_size();
    if (number == 1) at_ = past_prefix(at_);
    if (window_->failed()) return unreadable();
    if (at_ >= size) return fail(fmt::format("the file ends before it, at {} bytes", size));
    if (size - at_ < kFrameHeaderSize) {
        return fail(fmt::format("the file ends {} bytes into its header", size - at_));
    }
    // A small frame comes in the same read as its header.
    constexpr uint64_t kReadAhead = 64 * 1024;
    size_t available = 0;
    const uint8_t* head = window_->get(at_, kFrameHeaderSize, decode ? std::min(size, at_ + kReadAhead) : at_ + kFrameHeaderSize,
                                       available);
    if (head == nullptr) return unreadable();
    const uint32_t frame_size = base::load_le32(head);
    const uint16_t magic = base::load_le16(head + 4);
    const uint16_t chunks = base::load_le16(head + 6);
    if (magic != kFrameMagic) return fail(fmt::format("magic 0x{:04X} at offset {}: not a frame", magic, at_));
    if (frame_size < kFrameHeaderSize) return fail(fmt::format("its size {} is shorter than its header", frame_size));
    if (frame_size > size - at_) {
        return fail(fmt::format("the file ends {} bytes into its {}", size - at_, frame_size));
    }
    const uint64_t body = at_ + kFrameHeaderSize;
    const uint64_t end = at_ + frame_size;
    info_ = {at_, frame_size, chunks, {}};
    if (decode && pixels_.empty()) pixels_.assign(size_t{header_.width} * header_.height, 0);
    at_ = end;
    if (number == 1) second_ = at_;
    number_ = number;
    palette_changed_ = false;

    uint64_t at = body;
    for (uint16_t i = 0; i < chunks; ++i) {
        if (end - at < kChunkHeaderSize) break;
        const uint8_t* chunk = window_->get(at, kChunkHeaderSize, decode ? end : at + kChunkHeaderSize, available);
        if (chunk == nullptr) return unreadable();
        const uint32_t chunk_size = base::load_le32(chunk);
        const uint16_t type = base::load_le16(chunk + 4);
        // A chunk shorter than its header cannot be stepped over: the rest is lost.
        if (chunk_size < kChunkHeaderSize) break;
        const uint64_t length = std::min<uint64_t>(chunk_size, end - at);
        info_.found.push_back({type, chunk_size, length < chunk_size});
        if (decode) decode_chunk(type, Cursor(*window_, at + kChunkHeaderSize, at + length, end));
        if (window_->failed()) return unreadable();
        at += length;
    }
    return true;
}

void Reader::decode_chunk(uint16_t type, Cursor data) {
    Canvas canvas(pixels_, header_.width);
    // BLACK costs the whole picture for 6 bytes: a picture that is black already is
    // left as it is, so that a run of them costs no more than the file's bytes.
    if (type == kBlack && black_) return;
    if (type == kDeltaFlc || type == kLc || type == kBlack || type == kBrun || type == kCopy) {
        black_ = type == kBlack;
    }
    switch (type) {
        case kColor256:
        case kColor64:
            decode_colours(data, palette_, type == kColor64);
            palette_changed_ = true;
            break;
        case kDeltaFlc: decode_delta_flc(data, canvas, header_.width); break;
        case kLc: decode_lc(data, canvas); break;
        case kBlack: std::fill(pixels_.begin(), pixels_.end(), uint8_t{0}); break;
        case kBrun: decode_brun(data, canvas, header_.width, header_.height); break;
        case kCopy:
            for (size_t at = 0;;) {
                const auto bytes = data.take(Cursor::kMaxTake);
                if (bytes.empty()) break;
                canvas.put(at, bytes);
                at += bytes.size();
            }
            break;
        default: break;  // PSTAMP and the types no reader knows are passed over
    }
}

void to_rgb(std::span<const uint8_t> picture, const std::array<uint8_t, 768>& palette,
            std::vector<uint8_t>& rgb) {
    rgb.resize(picture.size() * 3);
    uint8_t* out = rgb.data();
    for (const uint8_t index : picture) {
        std::memcpy(out, &palette[size_t{index} * 3], 3);
        out += 3;
    }
}

}  // namespace flic
