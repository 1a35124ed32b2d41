// The TMEM digest's AVX2 form. This unit alone is built for AVX2 and is
// called only on hosts that have it; it holds nothing but the digest (the
// hash functions are inline and local to it), so no code built for AVX2 can
// be linked in for a caller elsewhere.

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>

#include "rt64/TmemDigest.h"

namespace RT64::detail {

uint64_t tmem_digest_avx2(const uint8_t* tmem) { return XXH3_64bits(tmem, 4096); }

}  // namespace RT64::detail
