#pragma once
// The console compiler's 64-bit arithmetic helpers in the register form the
// game module imports (`void name_relux(rdram, ctx)`), and the binding of the
// OS layer's SDK calls into the native routine table. The SDK calls themselves
// live beside the OS blocks that serve them (corevisor/src/<block>, declared in
// each block's header), each a typed host function behind the o32 adapter.
//
// 64-bit helpers: operands come as register pairs (a0:a1, a2:a3), results go to
// v0:v1, each half sign-extended. Division never traps: by zero and
// INT64_MIN / -1 give the results the console's divide instructions leave.

#include <cstdint>

#include "execution/guest/Context.h"

namespace relux::ultra {

// Pure forms, shared by the wrappers and their tests.
int64_t ll_mul(int64_t x, int64_t y);
int64_t ll_div(int64_t x, int64_t y);      // x / 0 = (x < 0 ? 1 : -1); INT64_MIN / -1 = INT64_MIN
uint64_t ull_div(uint64_t x, uint64_t y);  // x / 0 = all ones
uint64_t ull_rem(uint64_t x, uint64_t y);  // x % 0 = x
int64_t f_to_ll(float value);              // truncates; NaN and too large give INT64_MAX, too small INT64_MIN

// Binds the 64-bit helpers and the OS layer's SDK calls that game code reaches
// through the native routine table. Call at start-up, before game code runs;
// false when a name is missing from the table.
bool bind_native_routines();

}  // namespace relux::ultra

extern "C" {
void __ll_mul_relux(uint8_t* rdram, relux_context* ctx);
void __ll_div_relux(uint8_t* rdram, relux_context* ctx);
void __divdi3_relux(uint8_t* rdram, relux_context* ctx);
void __ull_div_relux(uint8_t* rdram, relux_context* ctx);
void __udivdi3_relux(uint8_t* rdram, relux_context* ctx);
void __ull_rem_relux(uint8_t* rdram, relux_context* ctx);
void __umoddi3_relux(uint8_t* rdram, relux_context* ctx);
void __ll_lshift_relux(uint8_t* rdram, relux_context* ctx);
void __ull_rshift_relux(uint8_t* rdram, relux_context* ctx);
void __ll_to_f_relux(uint8_t* rdram, relux_context* ctx);
void __ull_to_f_relux(uint8_t* rdram, relux_context* ctx);
void __ull_to_d_relux(uint8_t* rdram, relux_context* ctx);
void __f_to_ll_relux(uint8_t* rdram, relux_context* ctx);
}
