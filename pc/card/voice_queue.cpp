/*
 * Keeps the voice's blocks in play order without overlap, as submit moves a start that comes too
 * early forward. The renderer advances each block's fed count, and cut_from trims the samples and
 * pulls fed back with them. Both cut_from and retire shift positions in the queue, so a caller
 * holding an index must then ask first_not_taken or subtract retire's count.
 */
#include "pc/card/voice_queue.h"

#include <algorithm>

namespace pc {

void VoiceQueue::submit(Cycles start, SampleRate rate, std::span<const int16_t> samples, uint64_t now_sample) {
    if (samples.empty() || rate.numerator == 0 || rate.denominator == 0) return;
    Block b;
    b.rate = rate;
    Cycles earliest = now_sample * kCyclesPerOplSample;
    if (!blocks_.empty()) earliest = std::max(earliest, blocks_.back().end);
    b.start = std::max(start, earliest);
    b.end = b.start + duration_of(samples.size(), rate);
    b.samples.assign(samples.begin(), samples.end());
    submitted_since_cut_ += samples.size();
    blocks_.push_back(std::move(b));
}

uint64_t VoiceQueue::played_by(const Block& b, Cycles t) {
    if (t <= b.start) return 0;
    // Sample j plays at start + j * den * kPitHz / num.
    return std::min<uint64_t>(samples_begun_before(t - b.start, b.rate), b.samples.size());
}

VoiceQueue::Cut VoiceQueue::cut_from(Cycles t) {
    Cut cut;
    uint64_t future = 0;
    for (Block& b : blocks_) {
        const uint64_t keep = played_by(b, t);
        future += b.samples.size() - keep;
        if (keep < b.samples.size()) {
            // Tested before fed is lowered: with fed 50 and keep 40 this is true, then fed becomes
            // 40 and the block counts as taken whole.
            if (b.fed > keep) cut.took_dropped = true;
            b.samples.resize(keep);
            b.fed = std::min<std::size_t>(b.fed, keep);
            b.end = std::min(b.end, t);
        }
    }
    std::erase_if(blocks_, [](const Block& b) { return b.samples.empty(); });
    // 100 submitted and 30 dropped gives 70. A cut earlier than the previous one can drop samples
    // counted back then, hence the floor of 0.
    cut.played = submitted_since_cut_ >= future ? submitted_since_cut_ - future : 0;
    submitted_since_cut_ = 0;
    return cut;
}

Cycles VoiceQueue::queued_until(Cycles now) const {
    Cycles end = blocks_.empty() ? 0 : blocks_.back().end;
    if (paused_) {
        const Cycles paused_time = paused_at_ * kCyclesPerOplSample;
        // The same shift resume would apply if it came now.
        if (now > paused_time) end += now - paused_time;
    }
    return std::max(now, end);
}

void VoiceQueue::pause(uint64_t at_sample) {
    if (paused_) return;
    paused_ = true;
    paused_at_ = at_sample;
}

uint64_t VoiceQueue::resume(uint64_t at_sample) {
    if (!paused_) return 0;
    paused_ = false;
    // Also keeps the unsigned subtraction below from wrapping.
    if (at_sample <= paused_at_) return 0;
    const uint64_t samples = at_sample - paused_at_;
    const Cycles shift = samples * kCyclesPerOplSample;
    for (Block& b : blocks_) {
        b.start += shift;
        b.end += shift;
    }
    return samples;
}

std::size_t VoiceQueue::first_not_taken() const {
    std::size_t i = 0;
    while (i < blocks_.size() && blocks_[i].fed == blocks_[i].samples.size()) ++i;
    return i;
}

std::size_t VoiceQueue::retire(Cycles t, std::size_t taken) {
    std::size_t popped = 0;
    // The bound taken holds back a block that is past its end but not yet fed whole.
    while (popped < taken && !blocks_.empty() && blocks_.front().end <= t) {
        blocks_.pop_front();
        ++popped;
    }
    return popped;
}

}  // namespace pc
