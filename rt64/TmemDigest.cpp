// The TMEM digest on the host's widest vectors.

#include "rt64/TmemDigest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "rt64/TextureCache.h"

namespace RT64 {

namespace detail {
uint64_t tmem_digest_baseline(const uint8_t* tmem) { return XXH3_64bits(tmem, kTmemBytes); }
}  // namespace detail

uint64_t tmem_digest(const uint8_t* tmem) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? detail::tmem_digest_avx2(tmem) : detail::tmem_digest_baseline(tmem);
}

}  // namespace RT64
