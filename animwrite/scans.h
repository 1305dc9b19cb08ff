// The string scans the colour and line-delta encoders are built on: prefix compares
// of two strings and run measures of one. Counts and results are 16-bit element
// counts (bytes, or 16-bit words for the words_ forms); the scans only read.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// Leading positions where a and b agree: the index of the first difference, or n.
uint16_t bytes_equal_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n);
// Leading positions where a and b differ: the index of the first equal one, or n.
uint16_t bytes_differ_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n);
uint16_t words_equal_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n);
uint16_t words_differ_prefix(pc::FarPtr a, pc::FarPtr b, uint16_t n);

// Leading elements equal to p[0], at most n.
uint16_t bytes_run_length(pc::FarPtr p, uint16_t n);
uint16_t words_run_length(pc::FarPtr p, uint16_t n);

// The length of the leading stretch of n positions that ends before the first run
// of at least m unchanged positions (old[i] == now[i]). Shorter unchanged runs
// inside a changed stretch belong to it; an unchanged tail of fewer than m is left
// out when it is wholly unchanged, taken in otherwise.
uint16_t changed_span_length(pc::FarPtr old, pc::FarPtr now, uint16_t n, uint16_t m);
// The position of the first run of at least m equal bytes among the first n, or n.
uint16_t identical_run_start(pc::FarPtr p, uint16_t n, uint16_t m);
