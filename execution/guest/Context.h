#pragma once
// The MIPS register context of one execution, as both deliverables see it. The
// layout crosses between the engine program and the game module, so it is fixed
// and checked below; game functions and native routines all take
// (uint8_t* rdram, relux_context* ctx).

#include <cstddef>
#include <cstdint>

// One 64-bit general-purpose register cell.
typedef uint64_t gpr;

// One 8-byte floating-point register cell. With FR = 0 an odd single-precision
// register lives in the upper half of the even cell below it.
typedef union {
    double d;
    struct {
        float fl;
        float fh;
    };
    struct {
        uint32_t u32l;
        uint32_t u32h;
    };
    uint64_t u64;
} fpr;

typedef struct relux_context {
    union {
        gpr r[32];
        struct {
            gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15;
            gpr r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
        };
    };
    union {
        fpr f[32];
        struct {
            fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15;
            fpr f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
        };
    };
    uint64_t hi;
    uint64_t lo;
    // Points at the odd single-precision halves: 4 bytes into f0's cell when the
    // float-mode byte is 0 (FR = 0), at f1's cell when it is 1.
    uint32_t* f_odd;
    uint32_t status_reg;
    uint8_t mips3_float_mode;
} relux_context;

static_assert(sizeof(fpr) == 8);
static_assert(sizeof(relux_context) == 544);
static_assert(offsetof(relux_context, r) == 0);
static_assert(offsetof(relux_context, r29) == 29 * 8);
static_assert(offsetof(relux_context, f) == 256);
static_assert(offsetof(relux_context, hi) == 512);
static_assert(offsetof(relux_context, lo) == 520);
static_assert(offsetof(relux_context, f_odd) == 528);
static_assert(offsetof(relux_context, status_reg) == 536);
static_assert(offsetof(relux_context, mips3_float_mode) == 540);

namespace phc::guest {

// Register numbers of the o32 convention the translated code follows.
enum Reg : unsigned {
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    t4 = 12,
    t5 = 13,
    t6 = 14,
    t7 = 15,
    s0 = 16,
    s1 = 17,
    s2 = 18,
    s3 = 19,
    s4 = 20,
    s5 = 21,
    s6 = 22,
    s7 = 23,
    t8 = 24,
    t9 = 25,
    k0 = 26,
    k1 = 27,
    gp = 28,
    sp = 29,
    fp = 30,
    ra = 31,
};

// A 32-bit guest value as a register holds it: sign-extended to 64 bits.
constexpr gpr sign_extend32(uint32_t value) {
    return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// The low 32 bits of a register, as the 32-bit instructions read it.
constexpr uint32_t low32(gpr value) { return static_cast<uint32_t>(value); }

// Points the odd-float pointer into ctx's own f0/f1 cells for its float mode.
inline void point_odd_floats(relux_context* ctx) {
    auto* base = reinterpret_cast<uint8_t*>(&ctx->f[0]);
    ctx->f_odd = reinterpret_cast<uint32_t*>(base + (ctx->mips3_float_mode ? 8 : 4));
}

}  // namespace phc::guest
