// The console compiler's 64-bit helpers: typed host functions on 64-bit values
// behind the o32 adapter, which joins the operands from their register pairs
// and splits the result back into sign-extended halves. Host division traps
// where the console's does not, so the two trapping cases are answered before
// dividing.
#include "librelux/src/ultra/Ultra.h"

#include <cmath>
#include <limits>

#include "execution/continuation/Continuation.h"

namespace relux::ultra {

int64_t ll_mul(int64_t x, int64_t y) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
}

int64_t ll_div(int64_t x, int64_t y) {
    if (y == 0) {
        return x < 0 ? 1 : -1;
    }
    if (x == std::numeric_limits<int64_t>::min() && y == -1) {
        return x;
    }
    return x / y;
}

uint64_t ull_div(uint64_t x, uint64_t y) { return y == 0 ? ~uint64_t{0} : x / y; }
uint64_t ull_rem(uint64_t x, uint64_t y) { return y == 0 ? x : x % y; }

int64_t f_to_ll(float value) {
    if (std::isnan(value) || value >= 9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

namespace {

// Only the low six bits of a3, the low word of the second pair, count.
uint64_t ll_lshift(uint64_t x, uint64_t count) { return x << (count & 63); }
uint64_t ull_rshift(uint64_t x, uint64_t count) { return x >> (count & 63); }

float ll_to_f(int64_t value) { return static_cast<float>(value); }
float ull_to_f(uint64_t value) { return static_cast<float>(value); }
double ull_to_d(uint64_t value) { return static_cast<double>(value); }

}  // namespace
}  // namespace relux::ultra

// Operands in the a0:a1 and a2:a3 pairs, the result in v0:v1, each half
// sign-extended.
PHC_OS_ROUTINE(__ll_mul, &relux::ultra::ll_mul)
PHC_OS_ROUTINE(__ll_div, &relux::ultra::ll_div)
PHC_OS_ROUTINE(__divdi3, &relux::ultra::ll_div)
PHC_OS_ROUTINE(__ull_div, &relux::ultra::ull_div)
PHC_OS_ROUTINE(__udivdi3, &relux::ultra::ull_div)
PHC_OS_ROUTINE(__ull_rem, &relux::ultra::ull_rem)
PHC_OS_ROUTINE(__umoddi3, &relux::ultra::ull_rem)
PHC_OS_ROUTINE(__ll_lshift, &relux::ultra::ll_lshift)
PHC_OS_ROUTINE(__ull_rshift, &relux::ultra::ull_rshift)

// The conversions take or give a floating-point value in f12 or f0 and follow
// the current rounding mode, as the console's do.
PHC_OS_ROUTINE(__ll_to_f, &relux::ultra::ll_to_f)
PHC_OS_ROUTINE(__ull_to_f, &relux::ultra::ull_to_f)
PHC_OS_ROUTINE(__ull_to_d, &relux::ultra::ull_to_d)
PHC_OS_ROUTINE(__f_to_ll, &relux::ultra::f_to_ll)
