/*
 * Gives each test a fresh emulated machine and the means to fill and inspect its memory. SetUp
 * calls restart, which builds the machine and makes it current; the other helpers need that to
 * have happened. Strings and screen records come from one static block that scratch hands out
 * piece by piece until the next restart, so far pointers from before a restart are no longer
 * valid. The display helpers read video memory and the DAC directly, without going through the
 * library under test.
 */
#include "tests/anim/fixture.h"

#include <unistd.h>

#include <algorithm>

#include "pc/devices/vga.h"
#include "tests/support/files.h"

namespace animtest {

namespace {
constexpr pc::StaticBlock kScratch{"test.scratch", 0xC000};
}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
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
    // The scope refers to the machine, so it goes first. Both go before the new machine is built,
    // so that two never exist at once.
    scope_.reset();
    machine_.reset();
    if (!config.current_directory) config.current_directory = dir_;
    if (!config.console_out) config.console_out = [](std::string_view) {};
    machine_ = std::make_unique<pc::Machine>(std::move(config));
    scope_.emplace(*machine_);
    scratch_used_ = 0;
}

void AnimTest::write_file(const std::string& name, const Bytes& bytes) {
    test_support::write_bytes(dir_ / name, bytes);
}

Bytes AnimTest::read_file(const std::string& name) const {
    return test_support::read_bytes(dir_ / name);
}

pc::FarPtr AnimTest::scratch(uint16_t size) {
    const pc::FarPtr area = m().static_block(kScratch);
    const uint32_t at = scratch_used_;
    // Rounds the next free position up to a multiple of 16: a 5-byte piece at 0 moves it to 16, a
    // 26-byte piece after that to 48.
    scratch_used_ = (at + size + 15u) & ~15u;
    if (area.is_null() || scratch_used_ > kScratch.size) {
        // Records a failure without stopping the test; the caller gets a null pointer and carries
        // on.
        ADD_FAILURE() << "the test's scratch room is full";
        return pc::FarPtr{};
    }
    return pc::FarPtr{static_cast<uint16_t>(area.offset + at), area.segment};
}

pc::FarPtr AnimTest::text(std::string_view s) {
    const pc::FarPtr p = scratch(static_cast<uint16_t>(s.size() + 1));
    auto bytes = m().memory().bytes(p, static_cast<uint32_t>(s.size() + 1));
    std::copy(s.begin(), s.end(), bytes.begin());
    bytes[s.size()] = 0;
    return p;
}

pc::FarPtr AnimTest::memory_screen(pc::FarPtr pixels, int16_t height) {
    const pc::FarPtr record = scratch(SCREEN_RECORD_SIZE);
    const pc::FarPtr map = scratch(COLOUR_MAP_SIZE);
    Screen s;
    s.width = 320;
    s.height = height;
    s.bytes_per_row = 320;
    s.pixels = pixels;
    s.colour_map = map;
    // The unsigned factor keeps the product out of 16-bit range: 320 * 200 = 64,000 would not fit
    // an int16_t.
    s.size = 320u * static_cast<uint16_t>(height);
    screen_store(record, s);
    const uint32_t at = pc::linear(pixels).value;
    // The guards lie outside the 64,000 pixels, so the caller has to leave 256 unused bytes on
    // either side. They surround the full SCREEN_PIXELS even when height is smaller.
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
    // The colours follow the pixels, the order in which PlayerTest::expected_crc joins its own
    // copy.
    all.insert(all.end(), dac.begin(), dac.end());
    return crc32(all);
}

}  // namespace animtest
