#include "tests/anim/fixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "pc/devices/vga.h"

namespace animtest {

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes chunk(uint16_t type, const Bytes& body, std::optional<uint32_t> size) {
    Bytes out;
    put32(out, size.value_or(static_cast<uint32_t>(CHUNK_HEADER_SIZE + body.size())));
    put16(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes frame(const std::vector<Bytes>& chunks, FrameOptions options) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    put32(out, options.size.value_or(static_cast<uint32_t>(FRAME_HEADER_SIZE + body.size())));
    put16(out, options.magic);
    put16(out, static_cast<uint16_t>(options.chunks.value_or(static_cast<int16_t>(chunks.size()))));
    out.resize(FRAME_HEADER_SIZE, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes anim_file(uint16_t frames, int16_t speed, const std::vector<Bytes>& frame_bytes,
                uint16_t magic) {
    Bytes body;
    for (const Bytes& f : frame_bytes) body.insert(body.end(), f.begin(), f.end());
    Bytes out;
    put32(out, static_cast<uint32_t>(ANIM_HEADER_SIZE + body.size()));
    put16(out, magic);
    put16(out, frames);
    put16(out, 320);
    put16(out, 200);
    put16(out, 8);
    put16(out, 3);
    put16(out, static_cast<uint16_t>(speed));
    out.resize(ANIM_HEADER_SIZE, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes colour_body_full(const ColourMap& colours) {
    Bytes out(4 + colours.size());
    out[0] = 1;
    std::copy(colours.begin(), colours.end(), out.begin() + 4);
    return out;
}

Bytes colour_body(const std::vector<std::pair<uint8_t, std::vector<Colour>>>& packets) {
    Bytes out;
    put16(out, static_cast<uint16_t>(packets.size()));
    for (const auto& [skip, colours] : packets) {
        out.push_back(skip);
        out.push_back(static_cast<uint8_t>(colours.size()));  // 256 wraps to 0
        for (const Colour& c : colours) {
            out.push_back(c.red);
            out.push_back(c.green);
            out.push_back(c.blue);
        }
    }
    return out;
}

Bytes brun_body(const Image& image) {
    Bytes out;
    for (int row = 0; row < 200; ++row) {
        const uint8_t* p = image.data() + row * 320;
        Bytes packets;
        int count = 0;
        int x = 0;
        while (x < 320) {
            int run = 1;
            while (x + run < 320 && run < 127 && p[x + run] == p[x]) ++run;
            if (run >= 3) {
                packets.push_back(static_cast<uint8_t>(run));
                packets.push_back(p[x]);
                x += run;
            } else {
                int lit = 0;
                while (x + lit < 320 && lit < 128) {
                    if (x + lit + 2 < 320 && p[x + lit] == p[x + lit + 1] &&
                        p[x + lit] == p[x + lit + 2]) {
                        break;
                    }
                    ++lit;
                }
                packets.push_back(static_cast<uint8_t>(-lit));
                packets.insert(packets.end(), p + x, p + x + lit);
                x += lit;
            }
            ++count;
        }
        out.push_back(static_cast<uint8_t>(count));
        out.insert(out.end(), packets.begin(), packets.end());
    }
    return out;
}

Bytes lc_body(const Image& previous, const Image& next) {
    int first = -1;
    int last = -1;
    for (int row = 0; row < 200; ++row) {
        if (!std::equal(previous.begin() + row * 320, previous.begin() + row * 320 + 320,
                        next.begin() + row * 320)) {
            if (first < 0) first = row;
            last = row;
        }
    }
    if (first < 0) return {};
    Bytes out;
    put16(out, static_cast<uint16_t>(first));
    put16(out, static_cast<uint16_t>(last - first + 1));
    for (int row = first; row <= last; ++row) {
        const uint8_t* a = previous.data() + row * 320;
        const uint8_t* b = next.data() + row * 320;
        Bytes packets;
        int count = 0;
        int x = 0;
        while (true) {
            int skip = 0;
            while (x < 320 && a[x] == b[x] && skip < 255) {
                ++x;
                ++skip;
            }
            if (x >= 320) break;
            int lit = 0;
            while (x + lit < 320 && lit < 127 && a[x + lit] != b[x + lit]) ++lit;
            if (lit == 0) {  // a skip of 255 ran out on equal pixels: an empty packet
                packets.push_back(static_cast<uint8_t>(skip));
                packets.push_back(0);
                ++count;
                continue;
            }
            packets.push_back(static_cast<uint8_t>(skip));
            packets.push_back(static_cast<uint8_t>(lit));
            packets.insert(packets.end(), b + x, b + x + lit);
            x += lit;
            ++count;
        }
        out.push_back(static_cast<uint8_t>(count));
        out.insert(out.end(), packets.begin(), packets.end());
    }
    if (out.size() % 2 != 0) out.push_back(0);
    return out;
}

Bytes anim_file_of(const std::vector<Image>& images, const ColourMap& colours, int16_t speed) {
    std::vector<Bytes> frames;
    frames.push_back(frame({chunk(FLI_COLOR, colour_body_full(colours)), chunk(FLI_BRUN, brun_body(images[0]))}));
    for (std::size_t i = 1; i <= images.size(); ++i) {
        const Image& next = i < images.size() ? images[i] : images[0];
        const Bytes lc = lc_body(images[i - 1], next);
        frames.push_back(lc.empty() ? frame({}) : frame({chunk(FLI_LC, lc)}));
    }
    return anim_file(static_cast<uint16_t>(images.size()), speed, frames);
}

Image solid(uint8_t value) { return Image(SCREEN_PIXELS, value); }

Image pattern(uint32_t seed) {
    std::mt19937 rng(seed);
    Image img(SCREEN_PIXELS);
    for (std::size_t i = 0; i < img.size();) {
        const uint8_t v = static_cast<uint8_t>(rng());
        const std::size_t run = (rng() % 4 == 0) ? 1 + rng() % 40 : 1;
        for (std::size_t k = 0; k < run && i < img.size(); ++k, ++i) img[i] = v;
    }
    return img;
}

ColourMap ramp_colours(uint8_t shift) {
    ColourMap map{};
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i + shift) % 64);
    return map;
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void AnimTest::SetUp() {
    restart();
}

void AnimTest::TearDown() {
    scope_.reset();
    machine_.reset();
}

void AnimTest::restart(pc::MachineConfig config) {
    scope_.reset();
    machine_.reset();
    if (!config.current_directory) config.current_directory = dir_;
    if (!config.console_out) config.console_out = [](std::string_view) {};
    machine_ = std::make_unique<pc::Machine>(std::move(config));
    scope_.emplace(*machine_);
    texts_ = 0;
    screens_ = 0;
}

void AnimTest::write_file(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes AnimTest::read_file(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pc::FarPtr AnimTest::text(std::string_view s) {
    const pc::FarPtr p = m().static_block("test.text." + std::to_string(texts_++),
                                          static_cast<uint16_t>(s.size() + 1));
    auto bytes = m().memory().bytes(p, static_cast<uint32_t>(s.size() + 1));
    std::copy(s.begin(), s.end(), bytes.begin());
    bytes[s.size()] = 0;
    return p;
}

pc::FarPtr AnimTest::memory_screen(pc::FarPtr pixels, int16_t height) {
    const std::string name = "test.screen." + std::to_string(screens_++);
    const pc::FarPtr record = m().static_block(name, SCREEN_RECORD_SIZE);
    const pc::FarPtr map = m().static_block(name + ".map", COLOUR_MAP_SIZE);
    Screen s;
    s.width = 320;
    s.height = height;
    s.bytes_per_row = 320;
    s.pixels = pixels;
    s.colour_map = map;
    s.size = 320u * static_cast<uint16_t>(height);
    screen_store(record, s);
    const uint32_t at = pc::linear(pixels).value;
    m().memory().fill(pc::LinearAddress{at - kGuardBytes}, kGuard, kGuardBytes);
    m().memory().fill(pc::LinearAddress{at + SCREEN_PIXELS}, kGuard, kGuardBytes);
    m().memory().fill(pc::LinearAddress{at}, 0, SCREEN_PIXELS);
    return record;
}

bool AnimTest::guards_intact(pc::FarPtr pixels) const {
    const uint32_t at = pc::linear(pixels).value;
    const auto before = m_const().memory().bytes(pc::LinearAddress{at - kGuardBytes}, kGuardBytes);
    const auto after = m_const().memory().bytes(pc::LinearAddress{at + SCREEN_PIXELS}, kGuardBytes);
    auto ok = [](std::span<const uint8_t> s) {
        return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == kGuard; });
    };
    return ok(before) && ok(after);
}

std::span<uint8_t> AnimTest::pixels_of(pc::FarPtr pixels) { return m().memory().bytes(pixels, SCREEN_PIXELS); }

Image AnimTest::display_image() const {
    const auto bytes = m_const().memory().bytes(pc::FarPtr{0, pc::kVgaGraphicsSegment}, SCREEN_PIXELS);
    return Image(bytes.begin(), bytes.end());
}

uint32_t AnimTest::display_crc() const {
    Bytes all = display_image();
    const auto& dac = machine_->vga().dac();
    all.insert(all.end(), dac.begin(), dac.end());
    return crc32(all);
}

}  // namespace animtest
