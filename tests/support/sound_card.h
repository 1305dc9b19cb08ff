// A machine with a Sound Blaster for the sound tests, and small CMF and VOC files
// built by the tests themselves.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/card/sb_ports.h"
#include "pc/card/sound_blaster.h"
#include "pc/core/machine.h"
#include "tests/support/cmf_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

namespace sound_test {

// The default card's ports (base 220h) and the AdLib pair.
namespace ports {
constexpr uint16_t kBase = 0x220;
constexpr uint16_t kDspReset = pc::sb::port(kBase, pc::sb::kDspReset);
constexpr uint16_t kOplAddress = pc::sb::port(kBase, pc::sb::kOplAddress);
constexpr uint16_t kOplData = pc::sb::port(kBase, pc::sb::kOplData);
constexpr uint16_t kDspReadData = pc::sb::port(kBase, pc::sb::kDspReadData);
constexpr uint16_t kDspWrite = pc::sb::port(kBase, pc::sb::kDspWrite);
constexpr uint16_t kDspReadStatus = pc::sb::port(kBase, pc::sb::kDspReadStatus);
constexpr uint16_t kAdlibAddress = pc::sb::kAdlibAddress;
constexpr uint16_t kAdlibData = pc::sb::kAdlibData;
}  // namespace ports

// A card with no analogue stage (--card none): its output is the chip's samples and
// the voice's, interpolated, summed as they are.
inline pc::SoundCardConfig bare_card() {
    pc::SoundCardConfig config;
    config.model = pc::CardModel::None;
    return config;
}

struct CardMachine {
    static pc::MachineConfig with(pc::SoundCardConfig sound) {
        pc::MachineConfig config;
        config.sound = sound;
        config.console_out = [](std::string_view) {};
        return config;
    }
    explicit CardMachine(pc::SoundCardConfig sound = {}) : machine(with(sound)), scope(machine) {}

    pc::SoundBlaster& card() { return *pc::sound_blaster(machine); }
    // A register write through the card's ports as a resident driver makes it: at
    // machine time now, nothing charged.
    void opl_write(uint8_t reg, uint8_t value) {
        const uint16_t base = card().base_port();
        machine.driver_out8(pc::sb::port(base, pc::sb::kOplAddress), reg);
        machine.driver_out8(pc::sb::port(base, pc::sb::kOplData), value);
    }
    // Everything the card has put into its ring so far.
    std::vector<int16_t> drain() {
        machine.flush_devices();
        std::vector<int16_t> all;
        int16_t block[4096];
        while (const std::size_t n = card().mixer().ring().read(block)) all.insert(all.end(), block, block + n);
        return all;
    }

    pc::Machine machine;
    pc::MachineScope scope;
};

// A plain two-operator sine patch that sounds at once and dies away on release.
constexpr test_support::CmfInstrument kSineInstrument = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x08,
                                                         0x00, 0x00, 0x01, 0,    0,    0,    0,    0};

// A CMF 1.1 file at 96 ticks a second: one instrument on channel 1, and the events given.
inline std::vector<uint8_t> cmf_file(const std::vector<uint8_t>& events) {
    test_support::Cmf cmf;
    cmf.instruments = {kSineInstrument};
    cmf.music = events;
    cmf.channels_in_use[0] = 1;
    return test_support::cmf_file(cmf);
}

// Half a second of A4, then a marker of 5, then half a second more and the end.
inline std::vector<uint8_t> short_tune() {
    return cmf_file({
        0x00, 0xC0, 0x00,        // program 0
        0x00, 0x90, 0x45, 0x7F,  // A4 on
        0x30, 0x80, 0x45, 0x00,  // 48 ticks later: off
        0x00, 0xB0, 0x66, 0x05,  // marker 5
        0x30, 0xFF, 0x2F, 0x00,  // 48 ticks later: the end
    });
}

// A VOC 1.10 file: 8-bit PCM blocks at rate, each followed by a marker when asked.
inline std::vector<uint8_t> voc_file(const std::vector<std::vector<uint8_t>>& blocks, uint32_t rate,
                                     bool markers = false) {
    test_support::VocFile voc;
    const auto tc = static_cast<uint8_t>(256 - 1'000'000 / rate);
    uint16_t marker = 1;
    for (const auto& data : blocks) {
        voc.sound(tc, 0, data);
        if (markers) voc.marker(marker++);
    }
    return voc.end().bytes;
}

// n samples of an 8-bit unsigned sine.
inline std::vector<uint8_t> pcm8_sine(std::size_t n, double hz, double rate, double amplitude = 100) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(128 + std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    }
    return v;
}

// n samples of a 16-bit sine.
inline std::vector<int16_t> sine16(std::size_t n, double hz, double rate, double amplitude) {
    std::vector<int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    }
    return v;
}

// Rising zero crossings per second over [from, to).
inline double frequency(const std::vector<int16_t>& s, std::size_t from, std::size_t to, double rate) {
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    if (count < 2) return 0;
    return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

inline double rms(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// The first and one past the last sample whose magnitude exceeds threshold.
inline std::pair<std::size_t, std::size_t> extent(const std::vector<int16_t>& s, int threshold) {
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(int{s[i]}) > threshold) {
            if (first == s.size()) first = i;
            last = i + 1;
        }
    }
    return {first, last};
}

// Writes bytes to a file of that name in the test program's own folder, which goes
// when the program ends.
inline std::filesystem::path write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
    static const test_support::TempDir dir("kb_sound_test");
    return dir.write(name, bytes);
}

}  // namespace sound_test
