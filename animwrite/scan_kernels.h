// The prefix-compare and run scans on host bytes. The procedures of scans.h are
// these on far pointers; the encoders call these directly on the spans they took
// once per call. Eight bytes are compared at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace animwrite::kernel {

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Index of the lowest zero byte of v, or 8 when none is. The borrow trick can mark
// bytes above the first zero falsely, never below it, so the lowest mark is exact.
inline uint32_t first_zero_byte(uint64_t v) {
    const uint64_t marks = (v - kOnes) & ~v & kHighs;
    return marks == 0 ? 8u : static_cast<uint32_t>(std::countr_zero(marks)) / 8u;
}

inline uint32_t first_nonzero_byte(uint64_t v) {
    return v == 0 ? 8u : static_cast<uint32_t>(std::countr_zero(v)) / 8u;
}

// Leading positions with a[i] == b[i].
inline uint32_t equal_prefix(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint64_t d0 = load64(a + i) ^ load64(b + i);
        const uint64_t d1 = load64(a + i + 8) ^ load64(b + i + 8);
        if ((d0 | d1) != 0) return d0 != 0 ? i + first_nonzero_byte(d0) : i + 8 + first_nonzero_byte(d1);
    }
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load64(a + i) ^ load64(b + i);
        if (d != 0) return i + first_nonzero_byte(d);
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Leading positions with a[i] != b[i].
inline uint32_t differ_prefix(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t k = first_zero_byte(load64(a + i) ^ load64(b + i));
        if (k != 8) return i + k;
    }
    while (i < n && a[i] != b[i]) ++i;
    return i;
}

// Leading bytes equal to p[0]; 0 when n is 0.
inline uint32_t run_length(const uint8_t* p, uint32_t n) {
    if (n == 0) return 0;
    const uint64_t pattern = kOnes * p[0];
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load64(p + i) ^ pattern;
        if (d != 0) return i + first_nonzero_byte(d);
    }
    while (i < n && p[i] == p[0]) ++i;
    return i;
}

// Leading 16-bit words equal to the first; 0 when n is 0.
inline uint32_t word_run_length(const uint8_t* p, uint32_t n) {
    if (n == 0) return 0;
    uint32_t i = 1;
    while (i < n && p[2 * i] == p[0] && p[2 * i + 1] == p[1]) ++i;
    return i;
}

// The leading stretch of n positions that ends before the first run of at least m
// unchanged positions. A short unchanged tail (fewer than m left) is left out when
// it is wholly unchanged, and taken in whole otherwise.
inline uint32_t changed_span(const uint8_t* old, const uint8_t* now, uint32_t n, uint32_t m) {
    uint32_t i = 0;
    for (;;) {
        i += differ_prefix(old + i, now + i, n - i);
        if (i == n) return n;
        if (n - i >= m) {
            const uint32_t same = equal_prefix(old + i, now + i, m);
            if (same == m) return i;
            i += same;
        } else {
            return equal_prefix(old + i, now + i, n - i) == n - i ? i : n;
        }
    }
}

// Position of the first run of at least m equal bytes among the first n, or n.
// Stepping from run to run finds the first place where m equal bytes begin, which
// is where such a run starts; one pass with a running count finds the same place.
inline uint32_t identical_run(const uint8_t* p, uint32_t n, uint32_t m) {
    if (m <= 1) return 0;
    uint32_t count = 1;
    for (uint32_t i = 1; i < n; ++i) {
        count = p[i] == p[i - 1] ? count + 1 : 1;
        if (count == m) return i + 1 - m;
    }
    return n;
}

}  // namespace animwrite::kernel
