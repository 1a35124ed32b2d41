// The RSP's reciprocal and inverse-square-root lookup tables.
#include "librelux/src/rsp/Rsp.h"

extern "C" {
uint16_t rspReciprocals[512];
uint16_t rspInverseSquareRoots[512];
}

namespace relux::rsp {

namespace {

// The smallest n with n * n >= value.
uint64_t ceil_sqrt(uint64_t value) {
    uint64_t n = 1;
    while (n * n < value) {
        n <<= 1;
    }
    uint64_t low = n >> 1;  // low * low < value (or value <= 1)
    while (low + 1 < n) {
        const uint64_t mid = low + (n - low) / 2;
        if (mid * mid >= value) {
            n = mid;
        } else {
            low = mid;
        }
    }
    return value <= 1 ? value : n;
}

}  // namespace

void constants_init() {
    rspReciprocals[0] = 0xFFFF;
    for (uint64_t k = 1; k < 512; ++k) {
        rspReciprocals[k] = static_cast<uint16_t>((((uint64_t{1} << 34) / (512 + k)) + 1) / 256);
    }
    constexpr uint64_t kTarget = uint64_t{1} << 44;
    for (uint64_t i = 0; i < 512; ++i) {
        uint64_t a = 512 + i;
        if (i & 1) {
            a /= 2;
        }
        // The smallest b >= 2^17 with a * (b + 1)^2 >= 2^44: (b + 1)^2 must
        // reach ceil(2^44 / a).
        const uint64_t n = ceil_sqrt((kTarget + a - 1) / a);
        uint64_t b = n - 1;
        if (b < (uint64_t{1} << 17)) {
            b = uint64_t{1} << 17;
        }
        rspInverseSquareRoots[i] = static_cast<uint16_t>(b / 2);
    }
}

}  // namespace relux::rsp
