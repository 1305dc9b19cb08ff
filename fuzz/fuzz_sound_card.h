// A card for the driver fuzzers: it keeps only the shape of the voice queue and
// traps when a driver breaks the card's rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>

#include "pc/core/machine.h"
#include "pc/card/sound_card.h"

namespace pc::fuzzing {

// Renders no sound: a submitted block is kept as start, rate and sample count, and the queue's end
// is worked out afresh from these. A cancel shortens the blocks, and so moves the earliest start
// the next submit may use.
class FuzzSoundCard : public SoundCard, public PortDevice {
public:
    explicit FuzzSoundCard(Machine& machine) { machine.map_ports(0x220, 0x22F, *this); }

    uint16_t base_port() const override { return 0x220; }
    uint8_t irq() const override { return 7; }
    void opl_write(uint8_t, uint8_t) override { ++opl_writes; }

    void voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) override {
        // A block may start exactly at the queue's end. A zero in the rate would become a divisor
        // in the sums below.
        if (start < voice_queued_until() || rate.numerator == 0 || rate.denominator == 0 || samples.empty()) {
            __builtin_trap();
        }
        // Starts never go back, so the newest block ends last and dropping the oldest leaves the
        // queue's end alone.
        blocks_.push_back(Block{start, rate, samples.size()});
        while (blocks_.size() > 64) blocks_.pop_front();
    }
    uint64_t voice_cancel_from(Cycles t) override {
        uint64_t played = 0;
        // With these gone, t - b.start below cannot wrap.
        std::erase_if(blocks_, [&](const Block& b) { return b.start >= t; });
        for (Block& b : blocks_) {
            const uint128_t scaled = static_cast<uint128_t>(t - b.start) * b.rate.numerator;
            const uint128_t per = static_cast<uint128_t>(kPitHz) * b.rate.denominator;
            // Rounded up, so a sample begun before t counts as played: at 24 cycles a sample, a
            // cancel 25 cycles in keeps 2, and the block then ends at cycle 48, past t.
            b.count = std::min<uint64_t>(static_cast<uint64_t>((scaled + per - 1) / per), b.count);
            played += b.count;
        }
        return played;
    }
    Cycles voice_queued_until() const override {
        Cycles end = 0;
        for (const Block& b : blocks_) {
            const uint128_t scaled = static_cast<uint128_t>(b.count) * kPitHz * b.rate.denominator;
            // Rounded up to a whole cycle; an empty queue gives 0.
            end = std::max(end, b.start + static_cast<Cycles>((scaled + b.rate.numerator - 1) / b.rate.numerator));
        }
        return end;
    }

    // The DSP: answers a reset, takes every command.
    uint8_t in8(uint16_t port) override {
        if (port == 0x22E) return answer_ ? 0x80 : 0x00;
        if (port == 0x22A && answer_) {
            // The answer is read once; the next read gives 0xFF.
            answer_ = false;
            return 0xAA;
        }
        return port == 0x22C ? 0x00 : 0xFF;
    }
    void out8(uint16_t port, uint8_t value) override {
        if (port == 0x226 && value == 0) answer_ = true;
    }

    uint64_t opl_writes = 0;

private:
    struct Block {
        Cycles start;
        SampleRate rate;
        uint64_t count;
    };
    std::deque<Block> blocks_;
    bool answer_ = false;
};

}  // namespace pc::fuzzing
