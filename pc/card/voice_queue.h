// The blocks the DSP has been handed to play, laid out on machine time: where each
// starts and ends at its rate, and how far whoever renders them has taken each. The
// DSP's pause, the driver's cancel and the placing of a block after the last are
// here, the same however the voice is heard.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace pc {

class VoiceQueue {
public:
    struct Block {
        Cycles start = 0;
        Cycles end = 0;
        SampleRate rate{};
        std::vector<int16_t> samples;
        std::size_t fed = 0;  // samples the renderer has taken
    };

    // now_sample: the first output sample not rendered yet. A block is placed no
    // earlier than that and than the end of what is queued.
    void submit(Cycles start, SampleRate rate, std::span<const int16_t> samples, uint64_t now_sample);

    struct Cut {
        uint64_t played = 0;  // of the samples submitted since the previous cut, those before t
        bool took_dropped = false;  // the renderer had taken some of what is dropped
    };
    // Drops every sample due at or after t.
    Cut cut_from(Cycles t);

    // The machine time at which the queue runs out; now when nothing is queued.
    Cycles queued_until(Cycles now) const;

    // The DSP's DMA pause: the voice holds its place from sample at on, and on
    // resume carries on where it stopped, everything queued moved later. resume
    // returns how many output samples it moved them by.
    void pause(uint64_t at_sample);
    uint64_t resume(uint64_t at_sample);
    bool paused() const { return paused_; }

    // How many samples of b begin before t.
    static uint64_t played_by(const Block& b, Cycles t);
    // The first block not taken whole.
    std::size_t first_not_taken() const;
    // Drops the first blocks, up to taken of them, that end by t; returns how many.
    std::size_t retire(Cycles t, std::size_t taken);

    bool empty() const { return blocks_.empty(); }
    std::size_t size() const { return blocks_.size(); }
    Block& operator[](std::size_t i) { return blocks_[i]; }
    const Block& operator[](std::size_t i) const { return blocks_[i]; }

private:
    std::deque<Block> blocks_;
    uint64_t submitted_since_cut_ = 0;
    bool paused_ = false;
    uint64_t paused_at_ = 0;
};

}  // namespace pc
