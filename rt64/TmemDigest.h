#pragma once
// The digest the texture cache keys TMEM images by: XXH3-64 of the 4 KiB,
// computed inline with the widest vectors the host has (the same value on
// every host).

#include <cstdint>

namespace RT64 {

uint64_t tmem_digest(const uint8_t* tmem);

namespace detail {
// The forms tmem_digest chooses from: SSE2 (every x86-64 host) and AVX2.
uint64_t tmem_digest_baseline(const uint8_t* tmem);
uint64_t tmem_digest_avx2(const uint8_t* tmem);
}  // namespace detail

}  // namespace RT64
