/*
 * Runs the host-byte scans on far pointers. Each function opens a ReadView over exactly the bytes
 * it will scan, hands the spans to a kernel and narrows the count to 16 bits. No result exceeds n,
 * so the narrowing loses nothing.
 */
#include "animwrite/scans.h"

#include "animwrite/far_view.h"
#include "animwrite/scan_kernels.h"

using animwrite::ReadView;
namespace kernel = animwrite::kernel;

uint16_t bytes_equal_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n) {
    ReadView va(a, n), vb(b, n);
    return static_cast<uint16_t>(kernel::equal_prefix(va.data(), vb.data(), n));
}

uint16_t bytes_differ_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n) {
    ReadView va(a, n), vb(b, n);
    return static_cast<uint16_t>(kernel::differ_prefix(va.data(), vb.data(), n));
}

uint16_t words_equal_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n) {
    // Kept in 32 bits: 40,000 words are 80,000 bytes.
    const uint32_t bytes = 2u * n;
    ReadView va(a, bytes), vb(b, bytes);
    // Halving rounds down, so a word that agrees in one byte only is not counted: first difference
    // at byte 5, result 2.
    return static_cast<uint16_t>(kernel::equal_prefix(va.data(), vb.data(), bytes) / 2);
}

uint16_t words_differ_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n) {
    const uint32_t bytes = 2u * n;
    ReadView va(a, bytes), vb(b, bytes);
    // A word differs when either of its bytes does.
    const uint8_t* pa = va.data();
    const uint8_t* pb = vb.data();
    // The byte kernel would stop at an equal byte inside a differing word, so words are tested
    // whole.
    uint32_t i = 0;
    while (i < n && (pa[2 * i] != pb[2 * i] || pa[2 * i + 1] != pb[2 * i + 1])) ++i;
    return static_cast<uint16_t>(i);
}

uint16_t bytes_run_length(pc::FarPtr p, uint16_t n) {
    ReadView v(p, n);
    return static_cast<uint16_t>(kernel::run_length(v.data(), n));
}

uint16_t words_run_length(pc::FarPtr p, uint16_t n) {
    ReadView v(p, 2u * n);
    return static_cast<uint16_t>(kernel::word_run_length(v.data(), n));
}

uint16_t changed_span_length(pc::FarPtr old, pc::FarPtr now, uint16_t n, uint16_t m) {
    ReadView vo(old, n), vn(now, n);
    return static_cast<uint16_t>(kernel::changed_span(vo.data(), vn.data(), n, m));
}

// An m of 0 or 1 gives 0, even when n is 0.
uint16_t identical_run_start(pc::FarPtr p, uint16_t n, uint16_t m) {
    ReadView v(p, n);
    return static_cast<uint16_t>(kernel::identical_run(v.data(), n, m));
}
