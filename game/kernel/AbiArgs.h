#pragma once
// Reading arguments and writing results of the game's calling convention (o32):
// a0..a3 in registers, the fifth argument on up at sp + 16 in 4-byte slots, the
// result in v0 sign-extended from 32 bits.

#include <cstdint>

#include "engine/guest/Context.h"
#include "engine/guest/GuestMemory.h"

namespace game::abi_args {

inline uint32_t arg(const relux_context* ctx, unsigned index) {
    return phc::guest::low32(ctx->r[phc::guest::a0 + index]);
}

// The stack argument of slot index (4 for the fifth argument).
inline uint32_t stackArg(const uint8_t* rdram, const relux_context* ctx, unsigned index) {
    return phc::guest::load_u32(rdram, phc::guest::low32(ctx->r[phc::guest::sp]) + 4 * index);
}

inline void setResult(relux_context* ctx, uint32_t value) {
    ctx->r[phc::guest::v0] = phc::guest::sign_extend32(value);
}

}  // namespace game::abi_args
