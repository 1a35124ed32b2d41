// Composition of fixed transforms, vectors carried by 1.12 matrices and the
// packing of transforms into the console's s15.16 matrices. Products of a 16-bit
// entry and a 32-bit value are full 64-bit products divided by 4096; their sums
// wrap on 32 bits. The scratch memory the allocating builders use belongs to the
// render callback queues and reaches this file through an installed allocator.

#include "game/kernel/FixedMath.h"

#include <atomic>

#include "execution/guest/O32Args.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

using arith::divide4096Wide;
using arith::low32;
using arith::wrapAdd;

// Null until an allocator is installed. The release store and acquire load pair up, so a thread
// that sees the pointer also sees what the installing thread wrote before it.
std::atomic<MenuRenderScratchAllocator> scratchAllocator{nullptr};

int32_t entryOf(const uint8_t* rdram, uint32_t matrix, int row, int column) {
    return load(rdram, kFixedTransformMatrix.of(matrix).at(static_cast<uint32_t>(3 * row + column)));
}

// Components 0, 1 and 2 lie at 0x14, 0x18 and 0x1C, filling the record to its 32-byte end.
Cell<int32_t> translationAddress(uint32_t transform, int component) {
    return kFixedTransformTranslationOffset.of(transform).at(static_cast<uint32_t>(component));
}

// T(entry x value) kept to its low 32 bits.
int32_t term(int32_t entry, int32_t value) {
    // The product needs 64 bits: an entry of 4096 (1.0) times 0x00100000 (16.0 in 16.16) is 2^32,
    // which 32 bits would lose; divided by 4096 it is 0x00100000 again.
    return low32(divide4096Wide(static_cast<int64_t>(entry) * static_cast<int64_t>(value)));
}

// A host copy of the transform, which lets the allocating builders replace its rotation or
// translation without changing the guest record.
struct PackSource {
    int32_t m[9];
    int32_t t[3];
};

PackSource readPackSource(const uint8_t* rdram, uint32_t src) {
    PackSource source{};
    for (int k = 0; k < 9; ++k) {
        source.m[k] = load(rdram, kFixedTransformMatrix.of(src).at(static_cast<uint32_t>(k)));
    }
    for (int k = 0; k < 3; ++k) {
        source.t[k] = load(rdram, translationAddress(src, k));
    }
    return source;
}

// Row 3 of a console matrix: words 6 and 7 (integer halves) and 14 and 15
// (fraction halves), with e[3][3] = 1.0.
void writeTranslationRow(uint8_t* rdram, uint32_t dst, const int32_t t[3]) {
    // Unsigned copies keep y >> 16 free of sign bits, which would otherwise overwrite the half of
    // the word that holds x.
    const auto x = static_cast<uint32_t>(t[0]);
    const auto y = static_cast<uint32_t>(t[1]);
    const auto z = static_cast<uint32_t>(t[2]);
    // For x = 0x00018000 (1.5) and y = 0xFFFF0000 (-1.0) this word is 0x0001FFFF and the matching
    // fraction word is 0x80000000.
    store(rdram, dst + console_matrix::integerWords[6], (x & 0xFFFF0000u) | (y >> 16));
    store(rdram, dst + console_matrix::integerWords[7], (z & 0xFFFF0000u) | 1u);
    store(rdram, dst + console_matrix::fractionWords[6], (x << 16) | (y & 0xFFFFu));
    store(rdram, dst + console_matrix::fractionWords[7], z << 16);
}

void writePacked(uint8_t* rdram, uint32_t dst, const PackSource& source) {
    // A 1.12 entry m is the 16.16 value m << 4: integer half m >> 12, fraction
    // half (m << 4) & 0xFFFF.
    auto integerHalf = [](int32_t m) { return static_cast<uint32_t>(m >> 12) & 0xFFFFu; };
    // The halves only make sense together: m = -2048 (-0.5) has integer half 0xFFFF (-1) and
    // fraction half 0x8000 (+0.5). Truncating the integer half toward zero would break negative
    // entries.
    auto fractionHalf = [](int32_t m) { return (static_cast<uint32_t>(m) << 4) & 0xFFFFu; };
    for (int row = 0; row < 3; ++row) {
        const int32_t* r = &source.m[3 * row];
        // Each row takes two words, so row 2 ends at word 5 and words 6 and 7 remain for the
        // translation. The low half of a row's second word is the fourth column, left at zero.
        const auto column = static_cast<uint32_t>(2 * row);
        store(rdram, console_matrix::integerWords.of(dst).at(column), (integerHalf(r[0]) << 16) | integerHalf(r[1]));
        store(rdram, console_matrix::integerWords.of(dst).at(column + 1), integerHalf(r[2]) << 16);
        store(rdram, console_matrix::fractionWords.of(dst).at(column), (fractionHalf(r[0]) << 16) | fractionHalf(r[1]));
        store(rdram, console_matrix::fractionWords.of(dst).at(column + 1), fractionHalf(r[2]) << 16);
    }
    writeTranslationRow(rdram, dst, source.t);
}

uint32_t allocPacked(uint8_t* rdram, const PackSource& source) {
    // The pointer is loaded once, so the null test and the call use the same allocator even if
    // another thread installs a different one in between.
    const MenuRenderScratchAllocator allocator = scratchAllocator.load(std::memory_order_acquire);
    const uint32_t p = allocator != nullptr ? allocator(rdram, kConsoleMatrixSize) : 0;
    if (p != 0) {
        writePacked(rdram, p, source);
    }
    return p;
}

}  // namespace

// Computes a's translation times b's matrix, plus b's translation. The inputs are re-read for each
// component: if out were a, later components would use the new x, and if out were b, the second
// loop would add the product to itself.
void composeFixedTransformTranslation(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out) {
    for (int j = 0; j < 3; ++j) {
        const int32_t p1 = term(entryOf(rdram, b, 1, j), load(rdram, translationAddress(a, 1)));
        const int32_t p0 = term(entryOf(rdram, b, 0, j), load(rdram, translationAddress(a, 0)));
        const int32_t p2 = term(entryOf(rdram, b, 2, j), load(rdram, translationAddress(a, 2)));
        store(rdram, translationAddress(out, j), wrapAdd(wrapAdd(p1, p0), p2));
    }
    for (int j = 0; j < 3; ++j) {
        const int32_t sum = wrapAdd(load(rdram, translationAddress(out, j)), load(rdram, translationAddress(b, j)));
        store(rdram, translationAddress(out, j), sum);
    }
}

// Both calls read a and b from guest memory. The translation needs b's matrix, so it runs before
// the call that writes matrix entries.
void composeFixedTransforms(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out) {
    composeFixedTransformTranslation(rdram, a, b, out);
    multiplyFixedMatrix3s(rdram, a, b, out);
}

void scaleFixedMatrix3sByQuarter(uint8_t* rdram, uint32_t m) {
    for (uint32_t k = 0; k < 9; ++k) {
        const Cell<int16_t> entry = kFixedTransformMatrix.of(m).at(k);
        // Division and not a shift: -5 / 4 is -1, while -5 >> 2 is -2.
        store(rdram, entry, static_cast<int16_t>(load(rdram, entry) / 4));
    }
}

void transformVec3iByFixedMatrix(uint8_t* rdram, uint32_t m, uint32_t in, uint32_t out) {
    const VectorCell<int32_t> from{in};
    const VectorCell<int32_t> to{out};
    for (int j = 0; j < 3; ++j) {
        // Component j uses column j of m: with row 0 equal to (0, 4096, 0), the vector (7, 0, 0)
        // becomes (0, 7, 0). Each term is truncated before the wrapping sum.
        const int32_t p1 = term(entryOf(rdram, m, 1, j), load(rdram, from.y));
        const int32_t p0 = term(entryOf(rdram, m, 0, j), load(rdram, from.x));
        const int32_t p2 = term(entryOf(rdram, m, 2, j), load(rdram, from.z));
        store(rdram, to.at(static_cast<uint32_t>(j)), wrapAdd(wrapAdd(p1, p0), p2));
    }
}

void packFixedTransformMatrix(uint8_t* rdram, uint32_t src, uint32_t dst) {
    // The source is read completely before the first store, so src and dst may overlap.
    writePacked(rdram, dst, readPackSource(rdram, src));
}

void setPackedMatrixTranslation(uint8_t* rdram, uint32_t dst, uint32_t v) {
    const VectorCell<int32_t> translation{v};
    // All three components are loaded before row 3 is written, so v may point into dst itself.
    const int32_t t[3] = {load(rdram, translation.x), load(rdram, translation.y), load(rdram, translation.z)};
    writeTranslationRow(rdram, dst, t);
}

void copyPackedMatrixTranslation(uint8_t* rdram, uint32_t src, uint32_t dst) {
    // The translation is three consecutive words, so its address serves directly as the vector;
    // src's matrix is not read.
    setPackedMatrixTranslation(rdram, dst, src + kFixedTransformTranslationOffset);
}

// Installing null returns the allocating builders to giving 0.
void setMenuRenderScratchAllocator(MenuRenderScratchAllocator allocator) {
    scratchAllocator.store(allocator, std::memory_order_release);
}

uint32_t allocFixedTransformMatrix(uint8_t* rdram, uint32_t src) {
    // The source is read before the allocator runs, so a bad src address throws without any
    // scratch being requested.
    return allocPacked(rdram, readPackSource(rdram, src));
}

uint32_t allocFixedRotationMatrix(uint8_t* rdram, uint32_t src) {
    PackSource source = readPackSource(rdram, src);
    // Row 3 is still written, as (0, 0, 0, 1.0), because the scratch bytes are not cleared first.
    source.t[0] = source.t[1] = source.t[2] = 0;
    return allocPacked(rdram, source);
}

uint32_t allocTranslationOnlyFixedMatrix(uint8_t* rdram, uint32_t src) {
    PackSource source = readPackSource(rdram, src);
    for (int k = 0; k < 9; ++k) {
        // Indices 0, 4 and 8 are the diagonal; 4096 packs to integer half 1 and fraction half 0,
        // giving an identity rotation.
        source.m[k] = (k % 4 == 0) ? 4096 : 0;
    }
    return allocPacked(rdram, source);
}

PHC_PLAIN_FUNCTION(composeFixedTransforms)
PHC_PLAIN_FUNCTION(composeFixedTransformTranslation)
PHC_PLAIN_FUNCTION(scaleFixedMatrix3sByQuarter)
PHC_PLAIN_FUNCTION(transformVec3iByFixedMatrix)
PHC_PLAIN_FUNCTION(packFixedTransformMatrix)
PHC_PLAIN_FUNCTION(setPackedMatrixTranslation)
PHC_PLAIN_FUNCTION(copyPackedMatrixTranslation)
PHC_PLAIN_FUNCTION(allocFixedTransformMatrix)
PHC_PLAIN_FUNCTION(allocFixedRotationMatrix)
PHC_PLAIN_FUNCTION(allocTranslationOnlyFixedMatrix)

}  // namespace game
