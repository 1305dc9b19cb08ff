#include "pc/card/voice_channel.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pc {

namespace {

constexpr uint64_t kNoCut = std::numeric_limits<uint64_t>::max();
// libsamplerate takes ratios within 1/256 .. 256.
constexpr double kMaxRatio = 256.0;
constexpr double kMinRatio = 1.0 / 256.0;
// Input samples handed to the resampler per call at most.
constexpr std::size_t kFeedChunk = 2048;

// Output samples (machine time / 24) per second of the machine: 49,715.9.
constexpr double kOutputRate = kOplSamplesPerSecond;

// How a block's rate is given to the resampler.
struct Conversion {
    double ratio = 1.0;      // output samples per input sample
    uint32_t hold = 1;       // each sample given this many times
    double src_ratio = 1.0;  // what the resampler is given: ratio / hold
};
Conversion conversion(SampleRate rate) {
    Conversion c;
    c.ratio = kOutputRate * rate.denominator / rate.numerator;
    // PORT: very low rates are held sample by sample into the resampler's range;
    // absurdly high ones are squeezed into it (the voice then ends early).
    if (c.ratio > kMaxRatio) c.hold = static_cast<uint32_t>(std::ceil(c.ratio / (kMaxRatio / 2)));
    c.src_ratio = std::clamp(c.ratio / c.hold, kMinRatio, kMaxRatio);
    return c;
}

// Where a stream started at output sample first puts its input -1: its first
// outputs are dropped, as many as the ratio rounds to.
double stream_origin(uint64_t first, double ratio) {
    return static_cast<double>(first) - static_cast<double>(std::lround(ratio));
}

}  // namespace

struct VoiceChannel::Src {
    SRC_STATE* state = nullptr;
    // Converted input not yet taken by the resampler, each block sample held hold times.
    std::vector<float> pending;
    std::size_t pending_read = 0;
    Src() {
        int error = 0;
        // The bare samples joined by straight lines. The DAC's hold and the
        // card's filters are HeldVoice's, for the card models.
        state = src_new(SRC_LINEAR, 1, &error);
    }
    ~Src() {
        if (state != nullptr) src_delete(state);
    }
    Src(const Src&) = delete;
    Src& operator=(const Src&) = delete;
};

VoiceChannel::VoiceChannel() : src_(std::make_unique<Src>()) {
    fifo_.reserve(8192);
    in_scratch_.reserve(kFeedChunk);
}

VoiceChannel::~VoiceChannel() = default;

void VoiceChannel::submit(Cycles start, SampleRate rate, std::span<const int16_t> samples,
                          uint64_t now_sample) {
    queue_.submit(start, rate, samples, now_sample);
}

uint64_t VoiceChannel::cancel_from(Cycles t, uint64_t now_sample) {
    t = std::max(t, now_sample * kCyclesPerOplSample);
    // What the stream plays up to t leads to the first sample it loses: the stream
    // has it whether or not it had been fed that far ahead before.
    feed_through(t);
    const VoiceQueue::Cut cut = queue_.cut_from(t);
    feed_index_ = queue_.first_not_taken();
    if (active_ && cut.took_dropped) {
        // What the resampler already holds from after t must not sound.
        draining_ = true;
        src_->pending.clear();
        src_->pending_read = 0;
        stream_cut_ = std::min(stream_cut_, scale_up(t, 1, kCyclesPerOplSample));
    }
    if (bridge_) bridge_->end = std::min(bridge_->end, scale_up(t, 1, kCyclesPerOplSample));
    return cut.played;
}

void VoiceChannel::resume(uint64_t at_sample) {
    const uint64_t samples = queue_.resume(at_sample);
    if (samples == 0) return;
    const Cycles shift = samples * kCyclesPerOplSample;
    stream_end_time_ += shift;
    if (stream_cut_ != kNoCut) stream_cut_ += samples;
    stream_first_ += samples;
    if (bridge_) {
        bridge_->from_at += static_cast<double>(samples);
        bridge_->to_at += static_cast<double>(samples);
        bridge_->end += samples;
    }
}

void VoiceChannel::fill_bridge(uint64_t first, std::span<float> out, uint64_t k, uint64_t to) const {
    const Bridge& b = *bridge_;
    for (; k < to; ++k) {
        const double span = b.to_at - b.from_at;
        const double f = span <= 0 ? 1.0 : std::clamp((static_cast<double>(k) - b.from_at) / span, 0.0, 1.0);
        out[k - first] += static_cast<float>(b.from + f * (b.to - b.from));
    }
}

void VoiceChannel::start_stream(uint64_t at) {
    end_stream();
    src_reset(src_->state);
    const VoiceQueue::Block& b = queue_[feed_index_];
    stream_ratio_ = conversion(b.rate).src_ratio;
    src_set_ratio(src_->state, stream_ratio_);
    // The linear converter starts from a sample of 0 before the first: its output
    // runs one input sample late, which is dropped here.
    stream_skip_ = static_cast<std::size_t>(std::lround(stream_ratio_));
    stream_first_ = at;
    stream_fed_ = 0;
    stream_end_time_ = b.start;
    active_ = true;
}

void VoiceChannel::end_stream() {
    active_ = false;
    draining_ = false;
    drained_ = false;
    stream_cut_ = kNoCut;
    fifo_.clear();
    fifo_read_ = 0;
    src_->pending.clear();
    src_->pending_read = 0;
}

void VoiceChannel::produce(std::size_t want) {
    while (fifo_.size() - fifo_read_ < want && !drained_) {
        if (!draining_ && src_->pending_read == src_->pending.size()) {
            const std::size_t missing = want - (fifo_.size() - fifo_read_);
            const double ratio = feed_index_ < queue_.size() ? conversion(queue_[feed_index_].rate).ratio : 1.0;
            take_input(static_cast<std::size_t>(missing / ratio) + 16);
        }
        convert();
    }
}

void VoiceChannel::feed_through(Cycles t) {
    while (active_ && !draining_ && !drained_) {
        if (src_->pending_read < src_->pending.size()) {
            convert();
            continue;
        }
        if (feed_index_ >= queue_.size()) return;
        const VoiceQueue::Block& b = queue_[feed_index_];
        const uint64_t keep = VoiceQueue::played_by(b, t);
        if (b.fed > keep) return;
        take_input(static_cast<std::size_t>(keep + 1 - b.fed));
    }
}

void VoiceChannel::take_input(std::size_t most) {
    Src& src = *src_;
    if (feed_index_ >= queue_.size()) {
        draining_ = true;
        return;
    }
    VoiceQueue::Block& b = queue_[feed_index_];
    const Conversion c = conversion(b.rate);
    if (b.fed == 0 && b.start >= stream_end_time_ + kCyclesPerOplSample) {
        // A gap: this stream ends here and the block starts its own.
        draining_ = true;
        return;
    }
    if (b.fed == 0 && c.src_ratio != stream_ratio_) {
        // A new rate: what the resampler holds back would be stretched to it,
        // so this stream ends and the block starts its own, on its time.
        // PORT: the resampler stops at the last sample, which left the outputs
        // up to the next stream at 0 (a click); the bridge carries on to it.
        // Output first + j of a stream is at input (skip + j) / ratio - 1, so
        // input i plays at first - skip + (i + 1) * ratio.
        const uint64_t next_first = scale_up(b.start, 1, kCyclesPerOplSample);
        bridge_ = Bridge{last_fed_, static_cast<float>(b.samples.front()),
                         stream_origin(stream_first_, stream_ratio_) +
                             stream_ratio_ * static_cast<double>(stream_fed_),
                         stream_origin(next_first, c.src_ratio) + c.src_ratio, next_first};
        draining_ = true;
        return;
    }
    const std::size_t n = std::min({b.samples.size() - b.fed, most, kFeedChunk});
    // PORT: libsamplerate's linear converter (0.2.2) can read the sample just
    // before the input it is given: that is the last one it took, kept here.
    const float last = src.pending.empty() ? 0.0f : src.pending.back();
    src.pending.assign(1 + n * c.hold, last);
    src.pending_read = 1;
    float* to = src.pending.data() + 1;
    const int16_t* from = b.samples.data() + b.fed;
    if (c.hold == 1) {
        for (std::size_t j = 0; j < n; ++j) to[j] = static_cast<float>(from[j]);
    } else {
        for (std::size_t j = 0; j < n; ++j) std::fill_n(to + j * c.hold, c.hold, static_cast<float>(from[j]));
    }
    b.fed += n;
    last_fed_ = static_cast<float>(from[n - 1]);
    stream_fed_ += n * c.hold;
    if (b.fed == b.samples.size()) {
        stream_end_time_ = b.end;
        ++feed_index_;
    }
}

void VoiceChannel::convert() {
    Src& src = *src_;
    const std::size_t in_count = src.pending.size() - src.pending_read;
    const std::size_t out_room = static_cast<std::size_t>(static_cast<double>(in_count) * stream_ratio_) + 256;
    const std::size_t old_size = fifo_.size();
    fifo_.resize(old_size + out_room);
    SRC_DATA data{};
    data.data_in = src.pending.data() + src.pending_read;
    data.input_frames = static_cast<long>(in_count);
    data.data_out = fifo_.data() + old_size;
    data.output_frames = static_cast<long>(out_room);
    data.end_of_input = draining_ ? 1 : 0;
    data.src_ratio = stream_ratio_;
    const int error = src_process(src.state, &data);
    const std::size_t made = error == 0 ? static_cast<std::size_t>(data.output_frames_gen) : 0;
    const std::size_t used = error == 0 ? static_cast<std::size_t>(data.input_frames_used) : in_count;
    const std::size_t skip = std::min(made, stream_skip_);
    std::copy(fifo_.begin() + static_cast<std::ptrdiff_t>(old_size + skip),
              fifo_.begin() + static_cast<std::ptrdiff_t>(old_size + made),
              fifo_.begin() + static_cast<std::ptrdiff_t>(old_size));
    stream_skip_ -= skip;
    fifo_.resize(old_size + made - skip);
    src.pending_read += used;
    if (draining_ && made == 0 && src.pending_read == src.pending.size()) drained_ = true;
    if (made == 0 && used == 0) {
        // The resampler is stuck: end the stream rather than spin.
        if (draining_) drained_ = true;
        draining_ = true;
    }
    if (error != 0) drained_ = true;
}

void VoiceChannel::retire(uint64_t up_to_sample) {
    feed_index_ -= queue_.retire(up_to_sample * kCyclesPerOplSample, feed_index_);
}

bool VoiceChannel::render(uint64_t first, std::span<float> out) {
    if (queue_.paused()) return false;
    const uint64_t end = first + out.size();
    uint64_t k = first;
    bool added = false;
    while (k < end) {
        if (!active_) {
            if (bridge_) {
                const uint64_t to = std::min(bridge_->end, end);
                if (k < to) {
                    fill_bridge(first, out, k, to);
                    added = true;
                    k = to;
                }
                if (k < bridge_->end) break;
                bridge_.reset();
            }
            if (feed_index_ >= queue_.size()) break;
            const uint64_t s = std::max<uint64_t>(k, scale_up(queue_[feed_index_].start, 1, kCyclesPerOplSample));
            if (s >= end) break;
            k = s;
            start_stream(k);
        }
        uint64_t room = end - k;
        if (stream_cut_ != kNoCut) {
            if (k >= stream_cut_) {
                end_stream();
                continue;
            }
            room = std::min(room, stream_cut_ - k);
        }
        if (fifo_.size() - fifo_read_ < room) produce(static_cast<std::size_t>(room));
        const std::size_t m = std::min<std::size_t>(fifo_.size() - fifo_read_, static_cast<std::size_t>(room));
        float* dst = out.data() + (k - first);
        const float* from = fifo_.data() + fifo_read_;
        for (std::size_t j = 0; j < m; ++j) dst[j] += from[j];
        fifo_read_ += m;
        k += m;
        added = added || m > 0;
        if (fifo_read_ == fifo_.size() && drained_) {
            end_stream();
        } else if (m == 0) {
            end_stream();  // nothing more can come out of this stream
        }
    }
    if (fifo_read_ > 0 && fifo_read_ == fifo_.size()) {
        fifo_.clear();
        fifo_read_ = 0;
    } else if (fifo_read_ > 4096) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(fifo_read_));
        fifo_read_ = 0;
    }
    retire(end);
    return added;
}

}  // namespace pc
