#pragma once
// Exact guest integer and conversion arithmetic shared by the kernel's math: the
// game's divide-by-4096 rounding, wrapping 32-bit sums and float-to-integer
// conversions that never hit C++ undefined behaviour.

#include <cstdint>
#include <limits>

namespace game::arith {

// p / 4096 truncated toward zero, as the game computes it (a negative p gets 4095
// added before an arithmetic shift): t(-1) = 0, t(-4097) = -1.
constexpr int32_t divide4096(int32_t p) { return (p < 0 ? p + 4095 : p) >> 12; }

// The same on a 64-bit value (full products of a 16-bit entry and a 32-bit value).
constexpr int64_t divide4096Wide(int64_t p) { return (p < 0 ? p + 4095 : p) >> 12; }

// Sum taken on the low 32 bits, as the 32-bit adds of the game do.
constexpr int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Difference taken on the low 32 bits, as the game's subu does.
constexpr int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Product taken on the low 32 bits, as MIPS `mult` then `mflo`.
constexpr int32_t wrapMultiply(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Negation on 32 bits; the most negative value stays itself.
constexpr int32_t wrapNegate(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// The low 64 bits of a signed value seen as 32 bits (keeps the low word).
constexpr int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Truncation toward zero to a signed 32-bit integer; a value outside the 32-bit
// range (and NaN) gives -2^31, the result the game's matrix conversion relies on.
constexpr int32_t truncateToInt32(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) {
        return static_cast<int32_t>(v);
    }
    return std::numeric_limits<int32_t>::min();
}

// The quotient and remainder of the MIPS `div` instruction, which never traps:
// a divisor of 0 gives the quotient -1 (a non-negative dividend) or 1 (a
// negative one) and the dividend as remainder; -2^31 / -1 gives -2^31, remainder 0.
constexpr int32_t mipsDivide(int32_t n, int32_t d) {
    if (d == 0) {
        return n >= 0 ? -1 : 1;
    }
    if (d == -1) {
        return wrapNegate(n);
    }
    return n / d;
}
constexpr int32_t mipsRemainder(int32_t n, int32_t d) {
    if (d == 0) {
        return n;
    }
    if (d == -1) {
        return 0;
    }
    return n % d;
}

// The quotient of the MIPS `divu` instruction, which never traps: a divisor of
// 0 gives all ones.
constexpr uint32_t mipsDivideUnsigned(uint32_t n, uint32_t d) { return d == 0 ? 0xFFFFFFFFu : n / d; }

// A left shift on 32 bits, the bits shifted out lost, as MIPS `sll` does.
constexpr int32_t shiftLeft32(int32_t v, unsigned amount) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << (amount & 31));
}

}  // namespace game::arith
