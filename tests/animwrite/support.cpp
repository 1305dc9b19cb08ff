/*
 * Moves bytes and whole images between the host and the memory of whichever machine pc::machine()
 * returns at the time of the call. Images go through the screen record, which is loaded first
 * because it holds the pointers to the pixels and the colour map.
 */
#include "support.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

#include "tests/support/files.h"

namespace awtest {

void put(pc::FarPtr p, std::span<const uint8_t> bytes) {
    auto target = pc::machine().memory().bytes(p, static_cast<uint32_t>(bytes.size()));
    // Keeps the copy from running past a shorter target; the failed assertion leaves only put, and
    // the calling test goes on.
    ASSERT_EQ(target.size(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), target.begin());
}

Bytes get(pc::FarPtr p, uint32_t length) {
    auto source = std::as_const(pc::machine().memory()).bytes(p, length);
    return Bytes(source.begin(), source.end());
}

void fill(pc::FarPtr p, uint8_t value, uint32_t length) {
    pc::machine().memory().fill(pc::linear(p), value, length);
}

pc::FarPtr dos_string(const std::string& text) {
    static constexpr pc::StaticBlock kPath{"test.path", 512};
    const pc::FarPtr p = pc::machine().static_block(kPath);
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    put(p, bytes);
    return p;
}

void store(pc::FarPtr screen, const Image& image) {
    const Screen s = screen_load(screen);
    put(s.pixels, image.pixels);
    colour_map_store(s.colour_map, image.colours);
}

Image load(pc::FarPtr screen) {
    const Screen s = screen_load(screen);
    Image image;
    // Reads 64,000 pixels whatever the record's size says, so it suits 320x200 screens.
    image.pixels = get(s.pixels, 64'000);
    image.colours = colour_map_load(s.colour_map);
    return image;
}

Bytes WriterTest::read_file(const std::filesystem::path& path) const {
    return test_support::read_bytes(path);
}

}  // namespace awtest
