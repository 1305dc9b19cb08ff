// A card for the driver fuzzers: it keeps only the shape of the voice queue and
// traps when a driver breaks the card's rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>

#include "pc/card/sb_ports.h"
#include "pc/machine.h"
#include "pc/sound_card.h"

namespace pc::fuzzing {

class FuzzSoundCard : public SoundCard, public PortDevice {
public:
    explicit FuzzSoundCard(Machine& machine) { machine.map_ports(0x220, 0x22F, *this); }

    uint16_t base_port() const override { return 0x220; }
    uint8_t irq() const override { return 7; }

    void voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) override {
        if (start < voice_queued_until() || rate.numerator == 0 || rate.denominator == 0 || samples.empty()) {
            __builtin_trap();
        }
        blocks_.push_back(Block{start, rate, samples.size()});
        while (blocks_.size() > 64) blocks_.pop_front();
    }
    uint64_t voice_cancel_from(Cycles t) override {
        uint64_t played = 0;
        std::erase_if(blocks_, [&](const Block& b) { return b.start >= t; });
        for (Block& b : blocks_) {
            b.count = std::min<uint64_t>(samples_begun_before(t - b.start, b.rate), b.count);
            played += b.count;
        }
        return played;
    }
    Cycles voice_queued_until() const override {
        Cycles end = 0;
        for (const Block& b : blocks_) end = std::max(end, b.start + duration_of(b.count, b.rate));
        return end;
    }

    // The DSP: answers a reset, takes every command.
    uint8_t in8(uint16_t port) override {
        if (port == sb::port(0x220, sb::kDspReadStatus)) return answer_ ? 0x80 : 0x00;
        if (port == sb::port(0x220, sb::kDspReadData) && answer_) {
            answer_ = false;
            return 0xAA;
        }
        return port == sb::port(0x220, sb::kDspWrite) ? 0x00 : 0xFF;
    }
    void out8(uint16_t port, uint8_t value) override {
        if (port == sb::port(0x220, sb::kOplData)) ++opl_writes;  // the OPL2's data port
        if (port == sb::port(0x220, sb::kDspReset) && value == 0) answer_ = true;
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
