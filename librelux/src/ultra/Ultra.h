#pragma once
// The console compiler's 64-bit arithmetic helpers in the register form the
// game module imports (`void name_relux(rdram, ctx)`, declared from the routine
// lists in OsRoutines.h). The SDK calls live beside the OS blocks that serve
// them (corevisor/src/<block>), each a typed host function behind the o32
// adapter; the runtime binds them all (relux::bind_native_routines).
//
// 64-bit helpers: operands come as register pairs (a0:a1, a2:a3), results go to
// v0:v1, each half sign-extended. Division never traps: by zero and
// INT64_MIN / -1 give the results the console's divide instructions leave.

#include <cstdint>

#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace relux::ultra {

// Pure forms, shared by the wrappers and their tests.
int64_t ll_mul(int64_t x, int64_t y);
int64_t ll_div(int64_t x, int64_t y);      // x / 0 = (x < 0 ? 1 : -1); INT64_MIN / -1 = INT64_MIN
uint64_t ull_div(uint64_t x, uint64_t y);  // x / 0 = all ones
uint64_t ull_rem(uint64_t x, uint64_t y);  // x % 0 = x
int64_t f_to_ll(float value);              // truncates; NaN and too large give INT64_MAX, too small INT64_MIN

}  // namespace relux::ultra
