#pragma once
// How the `_relux` wrappers read the guest's calling convention: the first four
// arguments are the low 32 bits of a0..a3, later ones 32-bit words on the
// caller's stack from sp + 16, 64-bit values register or stack pairs with the
// high word first. Results go back sign-extended unless a wrapper says
// otherwise; a wrapper with no result never touches v0.

#include <cstdint>

#include "engine/guest/Context.h"
#include "engine/guest/GuestMemory.h"

namespace relux::ultra::detail {

inline uint32_t arg32(const relux_context* ctx, unsigned reg) { return phc::guest::low32(ctx->r[reg]); }
inline int32_t arg_s32(const relux_context* ctx, unsigned reg) { return static_cast<int32_t>(arg32(ctx, reg)); }

// A 64-bit argument passed as (high, low) registers.
inline uint64_t arg_pair(const relux_context* ctx, unsigned high, unsigned low) {
    return (static_cast<uint64_t>(arg32(ctx, high)) << 32) | arg32(ctx, low);
}

// The 32-bit stack argument at sp + offset (offset 16 is the fifth argument).
// The stack pointer comes from the guest, so the word is read checked.
inline uint32_t stack_arg(const uint8_t* rdram, const relux_context* ctx, uint32_t offset) {
    return phc::guest::load_u32(rdram, arg32(ctx, phc::guest::sp) + offset);
}

// A 64-bit stack argument: the high word at the lower address.
inline uint64_t stack_pair(const uint8_t* rdram, const relux_context* ctx, uint32_t offset) {
    return (static_cast<uint64_t>(stack_arg(rdram, ctx, offset)) << 32) | stack_arg(rdram, ctx, offset + 4);
}

inline void set_result(relux_context* ctx, int32_t value) {
    ctx->r[phc::guest::v0] = phc::guest::sign_extend32(static_cast<uint32_t>(value));
}
inline void set_result_zero_extended(relux_context* ctx, uint32_t value) { ctx->r[phc::guest::v0] = value; }

// A 64-bit result: v0 the high word, v1 the low word, each sign-extended.
inline void set_result64(relux_context* ctx, uint64_t value) {
    ctx->r[phc::guest::v0] = phc::guest::sign_extend32(static_cast<uint32_t>(value >> 32));
    ctx->r[phc::guest::v1] = phc::guest::sign_extend32(static_cast<uint32_t>(value));
}

}  // namespace relux::ultra::detail
