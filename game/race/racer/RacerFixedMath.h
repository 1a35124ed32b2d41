#pragma once
// The kernel's 1.12 rotation builders, matrix product and vector turn on host
// values, for the racer services whose matrices and vectors are working values
// of one call (the game keeps them on its stack): each gives exactly what the
// kernel's routine of the same name writes into guest memory (the same sine
// table reads, the same per-term divisions by 4096 and the same 16-bit and
// 32-bit wrapping). Row vectors: v is turned as v x M.

#include <array>
#include <cstdint>

#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"

namespace game::racer_math {

using Matrix3 = std::array<int16_t, 9>;

struct Vec3 {
    int32_t x, y, z;
};

inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int32_t t(int32_t p) { return arith::divide4096(p); }

struct SineCosine {
    int32_t s, c;
};
inline SineCosine sineCosine(const uint8_t* rdram, FixedAngle a) {
    return {fixedSine(rdram, a), fixedCosine(rdram, a)};
}

// multiplyFixedMatrix3s: a applied first.
inline Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int32_t p2 = t(a[3 * i + 2] * b[6 + j]);
            const int32_t p0 = t(a[3 * i] * b[j]);
            const int32_t p1 = t(a[3 * i + 1] * b[3 + j]);
            out[3 * i + j] = low16(p2 + p0 + p1);
        }
    }
    return out;
}

inline Matrix3 rotationX(const uint8_t* rdram, FixedAngle x) {
    const auto [s, c] = sineCosine(rdram, x);
    return {4096, 0, 0, 0, low16(c), low16(s), 0, low16(-s), low16(c)};
}
inline Matrix3 rotationY(const uint8_t* rdram, FixedAngle y) {
    const auto [s, c] = sineCosine(rdram, y);
    return {low16(c), 0, low16(-s), 0, 4096, 0, low16(s), 0, low16(c)};
}
inline Matrix3 rotationZ(const uint8_t* rdram, FixedAngle z) {
    const auto [s, c] = sineCosine(rdram, z);
    return {low16(c), low16(s), 0, low16(-s), low16(c), 0, 0, 0, 4096};
}
inline Matrix3 rotationXY(const uint8_t* rdram, FixedAngle x, FixedAngle y) {
    const auto [sx, cx] = sineCosine(rdram, x);
    const auto [sy, cy] = sineCosine(rdram, y);
    return {low16(cy),         0,          low16(-sy),         //
            low16(t(sx * sy)), low16(cx),  low16(t(sx * cy)),  //
            low16(t(cx * sy)), low16(-sx), low16(t(cx * cy))};
}
inline Matrix3 rotationXZ(const uint8_t* rdram, FixedAngle x, FixedAngle z) {
    return multiply(rotationX(rdram, x), rotationZ(rdram, z));
}
inline Matrix3 rotationZX(const uint8_t* rdram, FixedAngle x, FixedAngle z) {
    return multiply(rotationZ(rdram, z), rotationX(rdram, x));
}
inline Matrix3 rotationXYZ(const uint8_t* rdram, FixedAngle x, FixedAngle y, FixedAngle z) {
    const auto [sx, cx] = sineCosine(rdram, x);
    const auto [sy, cy] = sineCosine(rdram, y);
    const auto [sz, cz] = sineCosine(rdram, z);
    const int32_t p10 = t(sx * sy);
    const int32_t p20 = t(cx * sy);
    return {low16(t(cy * cz)),
            low16(t(cy * sz)),
            low16(-sy),
            low16(t(p10 * cz) - t(cx * sz)),
            low16(t(p10 * sz) + t(cx * cz)),
            low16(t(sx * cy)),
            low16(t(p20 * cz) + t(sx * sz)),
            low16(t(p20 * sz) - t(sx * cz)),
            low16(t(cx * cy))};
}
inline Matrix3 rotationZYX(const uint8_t* rdram, FixedAngle x, FixedAngle y, FixedAngle z) {
    return multiply(multiply(rotationZ(rdram, z), rotationY(rdram, y)), rotationX(rdram, x));
}
inline Matrix3 rotationZXY(const uint8_t* rdram, FixedAngle x, FixedAngle y, FixedAngle z) {
    const auto [sx, cx] = sineCosine(rdram, x);
    const auto [sy, cy] = sineCosine(rdram, y);
    const auto [sz, cz] = sineCosine(rdram, z);
    const int32_t u = t(sz * sx);
    const int32_t v = t(cz * sx);
    return {low16(t(cz * cy + u * sy)), low16(t(sz * cx)), low16(t(u * cy - cz * sy)),  //
            low16(t(v * sy - sz * cy)), low16(t(cz * cx)), low16(t(sz * sy + v * cy)),  //
            low16(t(cx * sy)),          low16(-sx),        low16(t(cx * cy))};
}

// transformVec3iByFixedMatrix: each term a full 64-bit product divided by 4096
// on its own, the three kept to 32 bits and summed with wrapping.
inline int32_t term(int32_t entry, int32_t value) {
    return arith::low32(arith::divide4096Wide(static_cast<int64_t>(entry) * static_cast<int64_t>(value)));
}
inline Vec3 turn(const Matrix3& m, const Vec3& v) {
    Vec3 out{};
    int32_t* o = &out.x;
    for (int j = 0; j < 3; ++j) {
        const int32_t p1 = term(m[3 + j], v.y);
        const int32_t p0 = term(m[j], v.x);
        const int32_t p2 = term(m[6 + j], v.z);
        o[j] = arith::wrapAdd(arith::wrapAdd(p1, p0), p2);
    }
    return out;
}

// A 64-bit signed quotient by 4096, truncating toward zero, kept to 32 bits.
inline int32_t over4096(int64_t v) { return arith::low32(arith::divide4096Wide(v)); }
inline int64_t product(int32_t a, int32_t b) { return static_cast<int64_t>(a) * static_cast<int64_t>(b); }

}  // namespace game::racer_math
