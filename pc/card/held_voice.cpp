#include "pc/card/held_voice.h"

#include <algorithm>

#include "pc/card/card_model.h"

namespace pc {

namespace {

// The step of each model's voice, made once for the process: its design takes a
// few tens of milliseconds.
const StepKernel& kernel_of(CardModel model) {
    const auto made = [](CardModel m) {
        const AnalogueStage& stage = analogue_stage(m);
        return StepKernel(stage.voice_corner_hz, stage.voice_q, kOplSamplesPerSecond);
    };
    switch (model) {
    case CardModel::Sb1: {
        static const StepKernel kernel = made(CardModel::Sb1);
        return kernel;
    }
    case CardModel::SbPro: {
        static const StepKernel kernel = made(CardModel::SbPro);
        return kernel;
    }
    case CardModel::None:  // not heard through a card: the nearest
    case CardModel::Sb2:
        break;
    }
    static const StepKernel kernel = made(CardModel::Sb2);
    return kernel;
}

}  // namespace

HeldVoice::HeldVoice(CardModel model) : kernel_(kernel_of(model)) {}

uint64_t HeldVoice::cancel_from(Cycles t, uint64_t now_sample) {
    // Nothing at or after t has been rendered: the DAC keeps what it had then.
    return queue_.cut_from(std::max(t, now_sample * kCyclesPerOplSample)).played;
}

bool HeldVoice::idle() const {
    return queue_.empty() && changes_.empty() && level_ == 0 && heard_ == 0 && ringing_until_ == 0;
}

bool HeldVoice::next_sample(Moment& at, std::size_t& block) const {
    if (queue_.paused()) return false;
    block = queue_.first_not_taken();
    if (block >= queue_.size()) return false;
    const VoiceQueue::Block& b = queue_[block];
    // start + fed * kPitHz * den / num cycles, 24 to an output sample.
    at.count = uint128_t{b.start} * b.rate.numerator + uint128_t{b.fed} * kPitHz * b.rate.denominator;
    at.per = uint128_t{kCyclesPerOplSample} * b.rate.numerator;
    return true;
}

bool HeldVoice::step_to(int32_t level, const Moment& at, uint64_t first) {
    const int32_t height = level - heard_;
    heard_ = level;
    if (height == 0) return false;
    // The first sample at or after the step, and how late it comes after it.
    uint64_t sample = first_sample_after(at);
    uint32_t late_by = static_cast<uint32_t>((uint128_t{sample} * at.per - at.count) * StepKernel::kPhaseOne / at.per);
    if (sample < first) {  // nothing steps before the samples not rendered yet
        sample = first;
        late_by = 0;
    }
    const std::size_t i = static_cast<std::size_t>(sample - first);
    steps_[i] += static_cast<float>(height);
    kernel_.add_step(std::span<float>(tail_).subspan(i), late_by, static_cast<float>(height));
    ringing_until_ = std::max(ringing_until_, sample + kernel_.length());
    return true;
}

bool HeldVoice::render(uint64_t first, std::span<float> out) {
    const std::size_t n = out.size();
    const uint64_t end = first + n;
    const std::size_t length = kernel_.length();
    tail_.resize(n + length, 0.0f);
    steps_.assign(n, 0.0f);
    bool stepped = false;
    for (;;) {
        Moment sample_at;
        std::size_t block = 0;
        const bool sample = next_sample(sample_at, block);
        Moment change_at;
        if (!changes_.empty()) change_at = Moment{changes_.front().at, kCyclesPerOplSample};
        if (!sample && changes_.empty()) break;
        const bool take_sample = sample && (changes_.empty() || !before(change_at, sample_at));
        const Moment& at = take_sample ? sample_at : change_at;
        if (first_sample_after(at) >= end) break;  // it is first heard in a later piece
        if (take_sample) {
            VoiceQueue::Block& b = queue_[block];
            dac_ = b.samples[b.fed++];
        } else {
            const Change& c = changes_.front();
            if (c.what == Change::What::Speaker) {
                speaker_ = c.value != 0;
            } else {
                dac_ = c.value;
            }
            changes_.pop_front();
        }
        if (step_to(speaker_ ? dac_ : 0, at, first)) stepped = true;
    }

    const bool ringing = first < ringing_until_;
    const bool added = stepped || ringing || level_ != 0;
    if (stepped || ringing) {
        float level = level_;
        for (std::size_t i = 0; i < n; ++i) {
            level += steps_[i];
            out[i] += level + tail_[i];
        }
        level_ = level;
        // What reaches past this piece is the next one's.
        std::copy(tail_.begin() + static_cast<std::ptrdiff_t>(n), tail_.end(), tail_.begin());
        std::fill(tail_.begin() + static_cast<std::ptrdiff_t>(length), tail_.end(), 0.0f);
        if (end >= ringing_until_) ringing_until_ = 0;
    } else if (level_ != 0) {
        for (float& s : out) s += level_;
    }
    queue_.retire(end * kCyclesPerOplSample, queue_.first_not_taken());
    return added;
}

}  // namespace pc
