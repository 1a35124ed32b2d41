// The 64-bit helpers: operands joined from register halves, results split back
// into sign-extended halves. Host division traps where the console's does not,
// so the two trapping cases are answered before dividing.
#include "librelux/src/ultra/Ultra.h"

#include <cmath>
#include <limits>

#include "execution/guest/O32Args.h"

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

}  // namespace relux::ultra

namespace {

using namespace phc::guest;
namespace o32 = phc::guest::o32;

// The two 64-bit operands, in the a0:a1 and a2:a3 pairs.
uint64_t x_of(const relux_context* ctx) { return o32::arg64(ctx, 0); }
uint64_t y_of(const relux_context* ctx) { return o32::arg64(ctx, 2); }

int64_t as_signed(uint64_t value) { return static_cast<int64_t>(value); }

}  // namespace

using namespace relux::ultra;

extern "C" void __ll_mul_relux(uint8_t*, relux_context* ctx) {
    o32::set_result64(ctx, static_cast<uint64_t>(ll_mul(as_signed(x_of(ctx)), as_signed(y_of(ctx)))));
}
extern "C" void __ll_div_relux(uint8_t*, relux_context* ctx) {
    o32::set_result64(ctx, static_cast<uint64_t>(ll_div(as_signed(x_of(ctx)), as_signed(y_of(ctx)))));
}
extern "C" void __divdi3_relux(uint8_t* rdram, relux_context* ctx) { __ll_div_relux(rdram, ctx); }
extern "C" void __ull_div_relux(uint8_t*, relux_context* ctx) { o32::set_result64(ctx, ull_div(x_of(ctx), y_of(ctx))); }
extern "C" void __udivdi3_relux(uint8_t* rdram, relux_context* ctx) { __ull_div_relux(rdram, ctx); }
extern "C" void __ull_rem_relux(uint8_t*, relux_context* ctx) { o32::set_result64(ctx, ull_rem(x_of(ctx), y_of(ctx))); }
extern "C" void __umoddi3_relux(uint8_t* rdram, relux_context* ctx) { __ull_rem_relux(rdram, ctx); }
extern "C" void __ll_lshift_relux(uint8_t*, relux_context* ctx) {
    o32::set_result64(ctx, x_of(ctx) << (ctx->r[a3] & 63));
}
extern "C" void __ull_rshift_relux(uint8_t*, relux_context* ctx) {
    o32::set_result64(ctx, x_of(ctx) >> (ctx->r[a3] & 63));
}
// Conversions follow the current rounding mode, as the console's do.
extern "C" void __ll_to_f_relux(uint8_t*, relux_context* ctx) {
    ctx->f[0].fl = static_cast<float>(as_signed(x_of(ctx)));
}
extern "C" void __ull_to_f_relux(uint8_t*, relux_context* ctx) { ctx->f[0].fl = static_cast<float>(x_of(ctx)); }
extern "C" void __ull_to_d_relux(uint8_t*, relux_context* ctx) { ctx->f[0].d = static_cast<double>(x_of(ctx)); }
extern "C" void __f_to_ll_relux(uint8_t*, relux_context* ctx) {
    o32::set_result64(ctx, static_cast<uint64_t>(f_to_ll(ctx->f[12].fl)));
}
