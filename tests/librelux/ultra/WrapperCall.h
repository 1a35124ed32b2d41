#pragma once
// Register set-up for calling `_relux` wrappers directly: arguments go into
// a0..a3 with junk in their upper halves (a wrapper must read only the low 32
// bits), v0 and v1 hold a marker so that a wrapper without a result can be
// seen to leave them alone.

#include <cstdint>
#include <initializer_list>

#include "execution/guest/Context.h"

namespace phc::test {

inline constexpr uint64_t kUntouchedV0 = 0x0123456789ABCDEFull;
inline constexpr uint64_t kJunkHigh = 0x5A5A5A5A00000000ull;
// Below RDRAM: every checked access to it raises MemoryFault.
inline constexpr uint32_t kBadAddress = 0x70000000u;

inline relux_context wrapper_registers(std::initializer_list<uint32_t> args, uint32_t stack_pointer = 0) {
    relux_context ctx{};
    guest::point_odd_floats(&ctx);
    unsigned reg = guest::a0;
    for (uint32_t value : args) {
        ctx.r[reg++] = kJunkHigh | value;
    }
    ctx.r[guest::sp] = guest::sign_extend32(stack_pointer);
    ctx.r[guest::v0] = kUntouchedV0;
    ctx.r[guest::v1] = kUntouchedV0;
    return ctx;
}

// The register value of a sign-extended 32-bit result.
constexpr uint64_t sx(int64_t value) { return guest::sign_extend32(static_cast<uint32_t>(value)); }

}  // namespace phc::test
