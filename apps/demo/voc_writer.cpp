/*
 * Builds VOC file images in memory and converts between 8-bit samples and 4-bit ADPCM. The encoder
 * and decoder both advance an Adpcm4State through adpcm4_step, so the encoder measures its error
 * against exactly what decoding will produce. That holds only while both start from the reference
 * byte with step 1 and take codes in the same order. voc_file stores its data as given, so packing
 * comes before it and the pack byte must match.
 */
#include "apps/demo/voc_writer.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/little_endian.h"

namespace demo {

namespace voc = pc::voc;

namespace {

using base::append_le16;
using base::append_le24;

}  // namespace

uint8_t voc_time_constant(uint32_t rate_hz) {
    // The clamp keeps the period within 1..254 us, so a rate of 0 cannot divide by zero and the
    // result fits a byte. The division truncates: 22,050 Hz gives 45 us and time constant 211,
    // which voc_rate reports as about 22,222 Hz.
    const uint32_t period_us = 1'000'000u / std::clamp<uint32_t>(rate_hz, 3'922u, 1'000'000u);
    return static_cast<uint8_t>(256u - period_us);
}

double voc_rate(uint8_t time_constant) { return 1'000'000.0 / (256 - time_constant); }

std::vector<uint8_t> voc_file(std::span<const uint8_t> data, uint8_t time_constant, uint8_t pack) {
    std::vector<uint8_t> out(voc::kSignature.begin(), voc::kSignature.end());
    append_le16(out, voc::kHeaderSize);
    append_le16(out, voc::kVersion110);
    append_le16(out, voc::version_check(voc::kVersion110));

    // Empty data skips both kinds of block, leaving just the header and terminator.
    std::size_t at = 0;
    if (!data.empty()) {
        // The first block spends two bytes of its length on the time constant and pack.
        const std::size_t first = std::min<std::size_t>(data.size(), voc::kMaxBlockLength - voc::kSoundFieldsSize);
        out.push_back(voc::kSound);
        append_le24(out, static_cast<uint32_t>(first + voc::kSoundFieldsSize));
        out.push_back(time_constant);
        out.push_back(pack);
        out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(first));
        at = first;
    }
    while (at < data.size()) {
        const std::size_t piece = std::min<std::size_t>(data.size() - at, voc::kMaxBlockLength);
        out.push_back(voc::kContinuation);
        append_le24(out, static_cast<uint32_t>(piece));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + piece));
        at += piece;
    }
    out.push_back(voc::kTerminator);
    return out;
}

uint8_t adpcm4_step(Adpcm4State& state, uint8_t code) {
    const int magnitude = code & 7;
    const int half = state.step >> 1;
    // The half step is added even for magnitude 0, except at step 1, where it shifts down to 0.
    // From out 128 and step 1, code 5 gives 133 and doubles the step; code 9 then subtracts 2 + 1,
    // giving 130.
    const int delta = magnitude * state.step + half;
    const int out = (code & 8) != 0 ? std::max(state.out - delta, 0) : std::min(state.out + delta, 255);
    state.out = static_cast<uint8_t>(out);
    if (magnitude == 0) {
        state.step = static_cast<uint8_t>(std::max(half, 1));
    } else if (magnitude >= 5) {
        state.step = static_cast<uint8_t>(std::min(state.step * 2, 8));
    }
    return state.out;
}

namespace {

using Cost = uint64_t;
constexpr Cost kNoCost = std::numeric_limits<Cost>::max();

// The least squared error of the next depth codes from state towards target, with
// branches given up as soon as they cannot beat bound.
Cost least_error(Adpcm4State state, const uint8_t* target, unsigned depth, Cost bound) {
    // Only a total strictly below bound counts; otherwise kNoCost comes back, which callers must
    // test before adding to it. The caller guarantees depth readable targets.
    Cost best = bound;
    for (uint8_t code = 0; code < 16; ++code) {
        Adpcm4State next = state;
        const int error = adpcm4_step(next, code) - target[0];
        const Cost here = static_cast<Cost>(error * error);
        if (here >= best) continue;
        const Cost rest = depth > 1 ? least_error(next, target + 1, depth - 1, best - here) : 0;
        if (rest != kNoCost && here + rest < best) best = here + rest;
    }
    return best == bound ? kNoCost : best;
}

}  // namespace

std::vector<uint8_t> adpcm4_encode(std::span<const uint8_t> samples, unsigned lookahead) {
    std::vector<uint8_t> out;
    if (samples.empty()) return out;
    lookahead = std::clamp(lookahead, 1u, 4u);
    out.reserve(1 + samples.size() / 2 + 1);
    out.push_back(samples[0]);

    std::vector<uint8_t> target(samples.begin() + 1, samples.end());
    // Codes are stored in pairs, so the count must be even. Four samples leave three targets,
    // padded to four: three bytes, which decode to five samples.
    if (target.size() % 2 != 0) target.push_back(samples.back());

    Adpcm4State state;
    state.out = samples[0];
    state.step = 1;
    uint8_t pending = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        // Near the end the lookahead shrinks, so least_error never reads past the last target.
        const unsigned depth = static_cast<unsigned>(std::min<std::size_t>(lookahead, target.size() - i));
        uint8_t chosen = 0;
        Cost best = kNoCost;
        for (uint8_t code = 0; code < 16; ++code) {
            Adpcm4State next = state;
            const int error = adpcm4_step(next, code) - target[i];
            const Cost here = static_cast<Cost>(error * error);
            if (here >= best) continue;
            const Cost rest = depth > 1 ? least_error(next, &target[i + 1], depth - 1, best - here) : 0;
            if (rest != kNoCost && here + rest < best) {
                best = here + rest;
                chosen = code;
            }
        }
        // The trials ran on copies; only the chosen code moves the real state. Ties keep the
        // lowest code.
        adpcm4_step(state, chosen);
        if (i % 2 == 0) {
            pending = static_cast<uint8_t>(chosen << 4);
        } else {
            out.push_back(static_cast<uint8_t>(pending | chosen));
        }
    }
    return out;
}

std::vector<uint8_t> adpcm4_decode(std::span<const uint8_t> packed) {
    std::vector<uint8_t> out;
    if (packed.empty()) return out;
    out.reserve(1 + 2 * (packed.size() - 1));
    Adpcm4State state;
    state.out = packed[0];
    state.step = 1;
    out.push_back(state.out);
    for (std::size_t i = 1; i < packed.size(); ++i) {
        out.push_back(adpcm4_step(state, static_cast<uint8_t>(packed[i] >> 4)));
        out.push_back(adpcm4_step(state, static_cast<uint8_t>(packed[i] & 0x0F)));
    }
    return out;
}

}  // namespace demo
