/*
 * Splits the work in two: the machine's side records jobs, the chip's side turns them into
 * samples. render_to puts the voice and the current speaker and DAC state into pieces, chip_write
 * adds register writes to the same list, and submit passes the list on. run_jobs replays it in
 * order, so a write takes effect between the same samples as it was made. A change of sound
 * therefore needs render_to up to its moment first.
 */
#include "pc/card/mixer.h"

#include <pthread.h>

#include <algorithm>

#include "pc/card/card_model.h"
#include "pc/card/voice_channel.h"

namespace pc {

Mixer::Mixer(bool own_thread, CardModel model, OplSynth::Output chip)
    : synth_(chip), opl_buffer_(kBlock), mix_buffer_(kBlock) {
    if (model == CardModel::None) {
        voice_ = std::make_unique<VoiceChannel>();
    } else {
        auto held = std::make_unique<HeldVoice>(model);
        // A second, non-owning view of voice_, for the speaker and level calls that DspVoice
        // lacks.
        held_voice_ = held.get();
        voice_ = std::move(held);
        output_stage_.emplace(analogue_stage(model), kOplSamplesPerSecond);
    }
    if (!own_thread) return;
    thread_ = std::thread([this] {
#ifdef __linux__
        pthread_setname_np(pthread_self(), "kb-chip");
#endif
        chip_thread();
    });
}

Mixer::~Mixer() {
    // Handed over before stopping_ is set: the thread leaves only once batches_ is empty, so the
    // last jobs are still mixed.
    submit();
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(jobs_mutex_);
        stopping_ = true;
    }
    jobs_changed_.notify_all();
    thread_.join();
}

void Mixer::queue(Job job) {
    gathered_samples_ += job.samples;
    gathered_.push_back(std::move(job));
    // Register writes count no samples, so they wait here for the next pieces or an explicit
    // submit.
    if (gathered_samples_ >= kBatchSamples) submit();
}

void Mixer::submit() {
    if (gathered_.empty()) return;
    if (!thread_.joinable()) {
        run_jobs(gathered_);
        gathered_.clear();
        gathered_samples_ = 0;
        return;
    }
    std::unique_lock lock(jobs_mutex_);
    // The machine runs at most a second ahead of its sound; once it is that far
    // ahead it lets the chip catch up by half, so that the two threads do not wake
    // each other for every batch.
    constexpr uint64_t kMostQueuedSamples = kOplHz;
    // Tested before this batch is added, so the backlog can pass 49,716 by one batch; a wait then
    // lasts until 24,858 or fewer remain.
    if (queued_samples_ >= kMostQueuedSamples) {
        jobs_changed_.wait(lock, [this] { return queued_samples_ <= kMostQueuedSamples / 2; });
    }
    queued_samples_ += gathered_samples_;
    batches_.push_back(std::move(gathered_));
    gathered_.clear();
    gathered_samples_ = 0;
    lock.unlock();
    jobs_changed_.notify_all();
}

void Mixer::set_speaker(bool on, Cycles at) {
    speaker_ = on;
    if (held_voice_ != nullptr) held_voice_->set_speaker(on, at);
}

void Mixer::set_dac(int16_t level, Cycles at) {
    dac_ = level;
    if (held_voice_ != nullptr) held_voice_->set_level(level, at);
}

void Mixer::render_to(uint64_t end) {
    while (position_ < end) {
        // 1,200 samples become pieces of 512, 512 and 176; none may exceed kBlock, the size of the
        // mix buffers.
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(end - position_, kBlock));
        Job job;
        job.samples = static_cast<uint32_t>(n);
        job.speaker = speaker_;
        job.dac = dac_;
        if (!voice_->idle()) {
            job.voice.assign(n, 0.0f);
            if (!voice_->render(position_, std::span<float>(job.voice.data(), n))) job.voice.clear();
        }
        queue(std::move(job));
        position_ += n;
    }
}

void Mixer::chip_write(uint8_t reg, uint8_t value) {
    Job job;
    job.reg = reg;
    job.value = value;
    queue(std::move(job));
}

void Mixer::wait_until_mixed() {
    submit();
    if (!thread_.joinable()) return;
    std::unique_lock lock(jobs_mutex_);
    // busy_ covers the batch already taken off batches_ but still being mixed.
    jobs_changed_.wait(lock, [this] { return batches_.empty() && !busy_; });
}

void Mixer::chip_thread() {
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock lock(jobs_mutex_);
            jobs_changed_.wait(lock, [this] { return stopping_ || !batches_.empty(); });
            // Empty here means stopping_ woke it, with nothing left to mix.
            if (batches_.empty()) return;
            batch = std::move(batches_.front());
            batches_.pop_front();
            busy_ = true;
        }
        // Run without the lock, so the machine can go on queueing meanwhile.
        const uint64_t samples = run_jobs(batch);
        {
            std::lock_guard lock(jobs_mutex_);
            busy_ = false;
            // Taken off only now, so the batch being mixed still counts towards the backlog.
            queued_samples_ -= samples;
        }
        jobs_changed_.notify_all();
    }
}

uint64_t Mixer::run_jobs(std::vector<Job>& batch) {
    uint64_t samples = 0;
    for (Job& job : batch) {
        if (job.samples == 0) {
            synth_.write(job.reg, job.value);
        } else {
            mix(job);
            samples += job.samples;
        }
    }
    return samples;
}

void Mixer::mix(Job& job) {
    const std::size_t n = job.samples;
    const std::span<int16_t> opl(opl_buffer_.data(), n);
    // Generated for every piece, voice or not, as the chip's state moves on with its samples.
    synth_.generate(opl);
    const bool voice = !job.voice.empty();
    const std::span<int16_t> mixed(mix_buffer_.data(), n);
    if (output_stage_) {
        // The speaker and the DAC are the held voice's own.
        clipped_ += output_stage_->mix(opl, job.voice, mixed);
    } else if (job.speaker && (voice || job.dac != 0)) {
        uint64_t clipped = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Rounded to nearest; the resampler's overshoot stays far inside int32.
            const float v = voice ? std::clamp(job.voice[i], -65536.0f, 65536.0f) : 0.0f;
            const auto rounded = static_cast<int32_t>(v + (v >= 0.0f ? 0.5f : -0.5f));
            // Summed in 32 bits: 30,000 + 5,000 gives 35,000, kept as 32,767 and counted as one
            // clipped sample.
            const int32_t sum = int32_t{opl[i]} + int32_t{job.dac} + rounded;
            const int32_t kept = std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX);
            clipped += kept != sum ? 1 : 0;
            mixed[i] = static_cast<int16_t>(kept);
        }
        clipped_ += clipped;
    } else {
        std::copy_n(opl.begin(), n, mixed.begin());
    }
    ring_.write(mixed);
}

}  // namespace pc
