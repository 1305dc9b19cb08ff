// A lock-free ring of mono 16-bit samples between exactly one producer thread and
// exactly one consumer thread. The machine's mixer writes it; a host audio back end
// reads it. Neither side ever waits, locks or allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace pc {

namespace detail {

// The storage of the last ring to go, kept for the next ring of its size: a card
// made anew for every run (a machine reset for every input of a fuzzer) then takes
// no fresh memory from the host. Rings come and go on any thread.
class RingStorage {
public:
    // Never read before it is written: what the host gives, untouched until then.
    static std::unique_ptr<int16_t[]> take(std::size_t capacity) {
        std::lock_guard lock(mutex());
        Kept& kept = last();
        if (kept.samples && kept.capacity == capacity) return std::move(kept.samples);
        return std::unique_ptr<int16_t[]>(new int16_t[capacity]);
    }
    static void give(std::unique_ptr<int16_t[]> samples, std::size_t capacity) {
        std::lock_guard lock(mutex());
        last() = Kept{std::move(samples), capacity};
    }

private:
    struct Kept {
        std::unique_ptr<int16_t[]> samples;
        std::size_t capacity = 0;
    };
    // Made by the first ring's take, so they outlive every ring.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static Kept& last() {
        static Kept kept;
        return kept;
    }
};

}  // namespace detail

class AudioRing {
public:
    // capacity is rounded up to a power of two.
    explicit AudioRing(std::size_t capacity)
        : capacity_(std::bit_ceil(std::max<std::size_t>(capacity, 2))),
          mask_(capacity_ - 1),
          samples_(detail::RingStorage::take(capacity_)) {}
    ~AudioRing() { detail::RingStorage::give(std::move(samples_), capacity_); }
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    std::size_t capacity() const { return capacity_; }

    // --- producer side
    // Appends what fits; the rest is dropped and counted. Returns the count kept.
    std::size_t write(std::span<const int16_t> in) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t room = capacity_ - (head - tail);
        const std::size_t n = std::min(room, in.size());
        copy_in(head, in.first(n));
        head_.store(head + n, std::memory_order_release);
        if (n < in.size()) dropped_.fetch_add(in.size() - n, std::memory_order_relaxed);
        return n;
    }
    std::size_t free_space() const {
        return capacity_ - (head_.load(std::memory_order_relaxed) -
                            tail_.load(std::memory_order_acquire));
    }

    // --- consumer side
    // Takes up to out.size() samples; returns the count. Nothing is padded or
    // counted: for a consumer that keeps its own time (a recorder).
    std::size_t read(std::span<int16_t> out) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t n = std::min(head - tail, out.size());
        copy_out(tail, out.first(n));
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    // Fills out whole: what is there, then silence; a short read counts as one
    // underrun. For a consumer that must play on (a device). Returns the count of
    // real samples.
    std::size_t read_or_silence(std::span<int16_t> out) {
        const std::size_t n = read(out);
        if (n < out.size()) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), int16_t{0});
            underruns_.fetch_add(1, std::memory_order_relaxed);
            missing_.fetch_add(out.size() - n, std::memory_order_relaxed);
        }
        return n;
    }
    // Throws away up to n samples; returns the count.
    std::size_t skip(std::size_t n) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        n = std::min(head - tail, n);
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    std::size_t available() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    }

    // --- either side
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint64_t missing_samples() const { return missing_.load(std::memory_order_relaxed); }
    uint64_t dropped_samples() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void copy_in(std::size_t at, std::span<const int16_t> in) {
        const std::size_t first = std::min(in.size(), capacity_ - (at & mask_));
        std::copy_n(in.data(), first, samples_.get() + (at & mask_));
        std::copy_n(in.data() + first, in.size() - first, samples_.get());
    }
    void copy_out(std::size_t at, std::span<int16_t> out) const {
        const std::size_t first = std::min(out.size(), capacity_ - (at & mask_));
        std::copy_n(samples_.get() + (at & mask_), first, out.data());
        std::copy_n(samples_.get(), out.size() - first, out.data() + first);
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<int16_t[]> samples_;
    // Free-running counts; only their difference is the fill.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
    alignas(64) std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> missing_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace pc
