// Block loads into TMEM, a word at a time and four words at a time.

#include "rt64/BlockLoad.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace RT64 {

namespace detail {

namespace {

// A 64-bit word read as it lies (two host-order 32-bit words) and
// byte-reversed holds its bytes in arrival order with its halves exchanged:
// the form an odd line keeps. Even lines exchange the halves back.
uint64_t tmem_word(const uint8_t* from, bool odd) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    v = __builtin_bswap64(v);
    return odd ? v : v >> 32 | v << 32;
}

bool odd_line(uint32_t word, uint32_t dxt) { return ((word * dxt) >> 11) & 1; }

// Byte shuffles for four words by their lines' parities (bit k: word k odd),
// within each 128-bit lane as the shuffle instruction works.
struct Shuffles {
    alignas(32) std::array<std::array<uint8_t, 32>, 16> masks{};
    constexpr Shuffles() {
        for (uint32_t parities = 0; parities < 16; ++parities)
            for (uint32_t word = 0; word < 4; ++word) {
                const uint32_t base = (word & 1) * 8;
                const bool odd = (parities >> word) & 1;
                for (uint32_t b = 0; b < 8; ++b) {
                    // Odd: the whole word reversed; even: each half reversed in place.
                    const uint32_t from = odd ? 7 - b : (b & 4) + 3 - (b & 3);
                    masks[parities][word * 8 + b] = static_cast<uint8_t>(base + from);
                }
            }
    }
};
constexpr Shuffles kShuffles;

}  // namespace

bool block_load_words_scalar(const uint8_t* from, uint8_t* to, uint32_t words, uint32_t dxt) {
    uint64_t changed = 0;
    for (uint32_t word = 0; word < words; ++word) {
        const uint64_t v = tmem_word(from + word * 8, odd_line(word, dxt));
        uint64_t was;
        std::memcpy(&was, to + word * 8, 8);
        changed |= was ^ v;
        std::memcpy(to + word * 8, &v, 8);
    }
    return changed != 0;
}

__attribute__((target("avx2"))) bool block_load_words_avx2(const uint8_t* from, uint8_t* to, uint32_t words,
                                                           uint32_t dxt) {
    __m256i changed = _mm256_setzero_si256();
    uint32_t word = 0;
    for (; word + 4 <= words; word += 4) {
        const uint32_t line = word * dxt;
        const uint32_t parities = ((line >> 11) & 1) | (((line + dxt) >> 10) & 2) | (((line + 2 * dxt) >> 9) & 4) |
                                  (((line + 3 * dxt) >> 8) & 8);
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kShuffles.masks[parities].data()));
        const __m256i v =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + word * 8)), mask);
        const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + word * 8));
        changed = _mm256_or_si256(changed, _mm256_xor_si256(was, v));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + word * 8), v);
    }
    uint64_t tail = 0;
    for (; word < words; ++word) {
        const uint64_t v = tmem_word(from + word * 8, odd_line(word, dxt));
        uint64_t was;
        std::memcpy(&was, to + word * 8, 8);
        tail |= was ^ v;
        std::memcpy(to + word * 8, &v, 8);
    }
    return !_mm256_testz_si256(changed, changed) || tail != 0;
}

}  // namespace detail

bool block_load_words(const uint8_t* from, uint8_t* to, uint32_t words, uint32_t dxt) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? detail::block_load_words_avx2(from, to, words, dxt)
                : detail::block_load_words_scalar(from, to, words, dxt);
}

}  // namespace RT64
