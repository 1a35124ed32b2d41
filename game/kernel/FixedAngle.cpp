// 12-bit angles, the table sine and the 1.12 rotation builders. Every product is
// divided by 4096 on its own (truncating toward zero) except where
// makeFixedRotationZXY divides a sum of two products once, as the game does.

#include "game/kernel/FixedMath.h"

#include <array>

#include "execution/guest/O32Args.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

using arith::divide4096;

using Matrix3s = std::array<int16_t, 9>;

// Division rounds toward zero, so -4097 gives -1 and -1 gives 0, where an arithmetic shift by 12
// would give -2 and -1. The product of two 16-bit entries is at most 2^30 in size, so it fits the
// 32-bit argument.
int32_t t(int32_t p) { return divide4096(p); }

// Keeps the low 16 bits by passing through the unsigned type, so a value outside the 16-bit range
// wraps instead of saturating: 32768 becomes -32768.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// The index must already be reduced to 0..4095; both callers mask it with 0xFFF.
int16_t sineOfIndex(const uint8_t* rdram, uint32_t index) {
    // The table cannot supply +1.0: its largest possible entry, 32767, shifted right by 3 is 4095.
    // The two peaks are therefore returned directly and their table entries are not read.
    if (index == 1024) {
        return 4096;
    }
    if (index == 3072) {
        return -4096;
    }
    return static_cast<int16_t>(load(rdram, kSineTableAddress.at(index)) >> 3);
}

int16_t matrixEntry(const uint8_t* rdram, uint32_t matrix, int row, int column) {
    return load(rdram, kFixedTransformMatrix.of(matrix).at(static_cast<uint32_t>(3 * row + column)));
}

// Writes nine halfwords and nothing past them, so the translation already in the record survives a
// rebuild of its rotation.
void storeMatrix(uint8_t* rdram, uint32_t out, const Matrix3s& m) {
    for (uint32_t k = 0; k < 9; ++k) {
        store(rdram, kFixedTransformMatrix.of(out).at(k), m[k]);
    }
}

// The product of two host matrices with the rounding of multiplyFixedMatrix3s.
Matrix3s multiply(const Matrix3s& a, const Matrix3s& b) {
    Matrix3s out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Each product is divided before the sum. Three products of 2048 give 0 + 0 + 0 here,
            // while dividing their sum, 6144, once would give 1.
            const int32_t sum = t(a[3 * i + 2] * b[6 + j]) + t(a[3 * i] * b[j]) + t(a[3 * i + 1] * b[3 + j]);
            out[3 * i + j] = low16(sum);
        }
    }
    return out;
}

// Both values lie in -4096..4096, so the product of two of them is at most 2^24 and the sums
// formed below stay well inside 32 bits.
struct SineCosine {
    int32_t s;
    int32_t c;
};

// A negative angle is sign-extended on the way in, which the mask in the sine undoes: -1024
// becomes index 3072 and gives -4096.
SineCosine sineCosine(const uint8_t* rdram, FixedAngle angle) {
    return {fixedSine(rdram, angle), fixedCosine(rdram, angle)};
}

// With row vectors, row 1 is where the y axis goes: (0, c, s), so a positive angle turns y toward
// z.
Matrix3s rotationX(const uint8_t* rdram, FixedAngle angle) {
    const auto [s, c] = sineCosine(rdram, angle);
    return {4096, 0, 0, 0, low16(c), low16(s), 0, low16(-s), low16(c)};
}

// The minus sign sits in row 0 here, unlike the X and Z builders: a positive angle turns z toward
// x.
Matrix3s rotationY(const uint8_t* rdram, FixedAngle angle) {
    const auto [s, c] = sineCosine(rdram, angle);
    return {low16(c), 0, low16(-s), 0, 4096, 0, low16(s), 0, low16(c)};
}

// Row 0 is (c, s, 0), so a positive angle turns x toward y.
Matrix3s rotationZ(const uint8_t* rdram, FixedAngle angle) {
    const auto [s, c] = sineCosine(rdram, angle);
    return {low16(c), low16(s), 0, low16(-s), low16(c), 0, 0, 0, 4096};
}

}  // namespace

int16_t fixedSine(const uint8_t* rdram, int32_t angle) {
    return sineOfIndex(rdram, static_cast<uint32_t>(angle) & 0xFFF);
}

// The angle becomes unsigned before 1024 is added, so the sum wraps even near the top of the
// 32-bit range, where a signed sum would be undefined. Angle 0 reads index 1024 and gives 4096;
// angle 2048 reads 3072 and gives -4096.
int16_t fixedCosine(const uint8_t* rdram, int32_t angle) {
    return sineOfIndex(rdram, (static_cast<uint32_t>(angle) + 1024) & 0xFFF);
}

// The rotation builders store only matrix entries, so a record started here keeps the template's
// translation when one of them fills it.
void initFixedTransform(uint8_t* rdram, uint32_t out) {
    for (uint32_t k = 0; k < kFixedTransformSize; k += 4) {
        phc::guest::store_u32(rdram, out + k, phc::guest::load_u32(rdram, kFixedTransformTemplateAddress + k));
    }
}

void multiplyFixedMatrix3s(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out) {
    // Entries are read from guest memory for every term and stored as soon as
    // formed, so an out that overlaps an input behaves as on the console.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // All three terms of an entry are read before its store, so only the order of the
            // entries matters on overlap. If out is a, column 0 of row i is already replaced when
            // column 1 is formed.
            const int32_t p2 = t(matrixEntry(rdram, a, i, 2) * matrixEntry(rdram, b, 2, j));
            const int32_t p0 = t(matrixEntry(rdram, a, i, 0) * matrixEntry(rdram, b, 0, j));
            const int32_t p1 = t(matrixEntry(rdram, a, i, 1) * matrixEntry(rdram, b, 1, j));
            store(rdram, kFixedTransformMatrix.of(out).at(static_cast<uint32_t>(3 * i + j)),
                  static_cast<int16_t>(p2 + p0 + p1));
        }
    }
}

void makeFixedRotationX(uint8_t* rdram, uint32_t out, FixedAngle x) { storeMatrix(rdram, out, rotationX(rdram, x)); }

void makeFixedRotationY(uint8_t* rdram, uint32_t out, FixedAngle y) { storeMatrix(rdram, out, rotationY(rdram, y)); }

void makeFixedRotationZ(uint8_t* rdram, uint32_t out, FixedAngle z) { storeMatrix(rdram, out, rotationZ(rdram, z)); }

// Every entry of Rx x Ry has at most one non-zero product, and a factor of 4096 divides out
// exactly, so these direct forms equal what multiply would return.
void makeFixedRotationXY(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y) {
    const auto [sx, cx] = sineCosine(rdram, x);
    const auto [sy, cy] = sineCosine(rdram, y);
    storeMatrix(rdram, out,
                {low16(cy), 0, low16(-sy),                         //
                 low16(t(sx * sy)), low16(cx), low16(t(sx * cy)),  //
                 low16(t(cx * sy)), low16(-sx), low16(t(cx * cy))});
}

// The left operand of multiply acts first on a row vector, so y is the left one although x comes
// first in the parameters.
void makeFixedRotationYX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y) {
    storeMatrix(rdram, out, multiply(rotationY(rdram, y), rotationX(rdram, x)));
}

void makeFixedRotationXZ(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle z) {
    storeMatrix(rdram, out, multiply(rotationX(rdram, x), rotationZ(rdram, z)));
}

void makeFixedRotationZX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle z) {
    storeMatrix(rdram, out, multiply(rotationZ(rdram, z), rotationX(rdram, x)));
}

void makeFixedRotationZY(uint8_t* rdram, uint32_t out, FixedAngle y, FixedAngle z) {
    storeMatrix(rdram, out, multiply(rotationZ(rdram, z), rotationY(rdram, y)));
}

void makeFixedRotationXYZ(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z) {
    // Formed directly; the values equal (Rx x Ry) x Rz through multiplyFixedMatrix3s.
    const auto [sx, cx] = sineCosine(rdram, x);
    const auto [sy, cy] = sineCosine(rdram, y);
    const auto [sz, cz] = sineCosine(rdram, z);
    // These are entries (1,0) and (2,0) of Rx x Ry, divided before they are used again: sx = 2048
    // and sy = 3 give 1, not 1.5. Multiplying three factors first would round differently and
    // could reach 2^36, past 32 bits.
    const int32_t p10 = t(sx * sy);
    const int32_t p20 = t(cx * sy);
    storeMatrix(rdram, out,
                {low16(t(cy * cz)), low16(t(cy * sz)), low16(-sy),                  //
                 low16(t(p10 * cz) - t(cx * sz)), low16(t(p10 * sz) + t(cx * cz)),  //
                 low16(t(sx * cy)),                                                 //
                 low16(t(p20 * cz) + t(sx * sz)), low16(t(p20 * sz) - t(sx * cz)),  //
                 low16(t(cx * cy))});
}

// The grouping is part of the result. The inner product is truncated to 1.12 before the second
// multiplication, so pairing the last two rotations first can change the low bits.
void makeFixedRotationXZY(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z) {
    const Matrix3s inner = multiply(rotationX(rdram, x), rotationZ(rdram, z));
    storeMatrix(rdram, out, multiply(inner, rotationY(rdram, y)));
}

void makeFixedRotationYZX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z) {
    const Matrix3s inner = multiply(rotationY(rdram, y), rotationZ(rdram, z));
    storeMatrix(rdram, out, multiply(inner, rotationX(rdram, x)));
}

void makeFixedRotationZYX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z) {
    const Matrix3s inner = multiply(rotationZ(rdram, z), rotationY(rdram, y));
    storeMatrix(rdram, out, multiply(inner, rotationX(rdram, x)));
}

void makeFixedRotationZXY(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z) {
    const auto [sx, cx] = sineCosine(rdram, x);
    const auto [sy, cy] = sineCosine(rdram, y);
    const auto [sz, cz] = sineCosine(rdram, z);
    // Entries (0,2) and (1,2) of Rz x Rx; the remaining step multiplies that product by Ry.
    const int32_t u = t(sz * sx);
    const int32_t v = t(cz * sx);
    // Two products of 2048 give 4096 / 4096 = 1 here, where multiply would give 0 + 0. Replacing
    // this with two multiply calls would therefore change low bits.
    storeMatrix(rdram, out,
                {low16(t(cz * cy + u * sy)), low16(t(sz * cx)), low16(t(u * cy - cz * sy)),  //
                 low16(t(v * sy - sz * cy)), low16(t(cz * cx)), low16(t(sz * sy + v * cy)),  //
                 low16(t(cx * sy)), low16(-sx), low16(t(cx * cy))});
}

PHC_PLAIN_FUNCTION(fixedSine)
PHC_PLAIN_FUNCTION(fixedCosine)
PHC_PLAIN_FUNCTION(initFixedTransform)
PHC_PLAIN_FUNCTION(multiplyFixedMatrix3s)
PHC_PLAIN_FUNCTION(makeFixedRotationX)
PHC_PLAIN_FUNCTION(makeFixedRotationY)
PHC_PLAIN_FUNCTION(makeFixedRotationZ)
PHC_PLAIN_FUNCTION(makeFixedRotationXY)
PHC_PLAIN_FUNCTION(makeFixedRotationYX)
PHC_PLAIN_FUNCTION(makeFixedRotationXZ)
PHC_PLAIN_FUNCTION(makeFixedRotationZX)
PHC_PLAIN_FUNCTION(makeFixedRotationZY)
PHC_PLAIN_FUNCTION(makeFixedRotationXYZ)
PHC_PLAIN_FUNCTION(makeFixedRotationXZY)
PHC_PLAIN_FUNCTION(makeFixedRotationYZX)
PHC_PLAIN_FUNCTION(makeFixedRotationZYX)
PHC_PLAIN_FUNCTION(makeFixedRotationZXY)

}  // namespace game
