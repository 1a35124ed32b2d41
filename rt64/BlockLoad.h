#pragma once
// Block loads of 4-, 8- and 16-bit texels into TMEM: the 64-bit words of the
// load, read from RDRAM (host-order 32-bit words of big-endian data), land in
// TMEM with their bytes in arrival order, except that a word on an odd line
// (word * dxt >> 11 odd) has its two 32-bit halves exchanged.

#include <cstdint>

namespace RT64 {

// Stores words 64-bit words from RDRAM at from into TMEM at to, with the
// host's widest vectors; tells whether any TMEM byte changed.
bool block_load_words(const uint8_t* from, uint8_t* to, uint32_t words, uint32_t dxt);

namespace detail {
// The forms block_load_words chooses from.
bool block_load_words_scalar(const uint8_t* from, uint8_t* to, uint32_t words, uint32_t dxt);
bool block_load_words_avx2(const uint8_t* from, uint8_t* to, uint32_t words, uint32_t dxt);
}  // namespace detail

}  // namespace RT64
