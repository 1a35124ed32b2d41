// The SDK matrix routines. Elements are single precision except the field of
// view's degree conversion and the perspective normalisation, which the SDK
// computes in double precision; conversions to integers truncate whatever the
// current rounding mode, without changing it.

#include "game/kernel/SdkMatrix.h"

#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "execution/guest/O32Args.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

using MatrixF = std::array<float, 16>;

// The float overloads of cos and sin are wrapped because PerspectiveTrig holds plain function
// pointers of type float(float).
float libraryCosine(float value) { return std::cos(value); }
float librarySine(float value) { return std::sin(value); }

MatrixF identityF() {
    MatrixF mf{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            mf[4 * i + j] = i == j ? 1.0f : 0.0f;
        }
    }
    return mf;
}

// The scaling happens in single precision and only then widens to double, which is exact, so any
// rounding is that of the float product. 1.5 becomes 98304 (0x00018000) and -0.5 becomes -32768
// (0xFFFF8000).
int32_t toFixed(float value) {
    const float scaled = value * 65536.0f;
    return arith::truncateToInt32(static_cast<double>(scaled));
}

// Two elements e1, e2 of one row go to one integer word and one fraction word.
void storeFixedPair(uint8_t* rdram, uint32_t m, int word, int32_t e1, int32_t e2) {
    // Unsigned copies keep the right shift below free of sign bits. For 1.5 and -0.5 (0x00018000
    // and 0xFFFF8000) the integer word is 0x0001FFFF and the fraction word 0x80008000.
    const auto u1 = static_cast<uint32_t>(e1);
    const auto u2 = static_cast<uint32_t>(e2);
    store_u32(rdram, m + 4 * word, (u1 & 0xFFFF0000u) | (u2 >> 16));
    // The fraction words fill the second half of the 64-byte matrix, 32 bytes after their integer
    // words.
    store_u32(rdram, m + 4 * (8 + word), (u1 << 16) | (u2 & 0xFFFFu));
}

void storeFixed(uint8_t* rdram, uint32_t m, const MatrixF& mf) {
    for (int word = 0; word < 8; ++word) {
        storeFixedPair(rdram, m, word, toFixed(mf[2 * word]), toFixed(mf[2 * word + 1]));
    }
}

void storeFloat(uint8_t* rdram, uint32_t mf, const MatrixF& values) {
    for (uint32_t k = 0; k < 16; ++k) {
        store_f32(rdram, mf + 4 * k, values[k]);
    }
}

// The projection and, when asked, its normalisation value.
MatrixF perspective(const uint8_t* rdram, std::optional<uint16_t>* norm, float fovy, float aspect, float near,
                    float far, float scale, const PerspectiveTrig& trig) {
    // Starting from the identity leaves the elements not assigned below at zero; element 15 starts
    // as 1 and has to be cleared explicitly.
    MatrixF mf = identityF();
    const double degreesToRadians = phc::guest::load(rdram, kDegreesToRadiansAddress);
    // The product is formed in double and rounded to float once; everything after it up to the
    // normalisation stays in single precision.
    const auto radians = static_cast<float>(static_cast<double>(fovy) * degreesToRadians);
    const float half = radians * 0.5f;
    const float cosine = trig.cosine(half);
    const float sine = trig.sine(half);
    const float cot = cosine / sine;
    mf[0] = cot / aspect;
    mf[5] = cot;
    // near and far must differ, since their difference divides here and in element 14. With near 1
    // and far 3, elements 10 and 14 are -2 and -3: z = -1 gives -1 over w = 1, and z = -3 gives 3
    // over w = 3, so depth runs from -1 to 1.
    mf[10] = (near + far) / (near - far);
    mf[11] = -1.0f;
    mf[14] = ((2.0f * near) * far) / (near - far);
    mf[15] = 0.0f;
    // The scale also multiplies the -1 that produces w, so it cancels in the perspective division.
    for (float& element : mf) {
        element *= scale;
    }
    if (norm != nullptr) {
        const float sum = near + far;
        // At a sum of 2 the quotient would be 65536, one more than a u16 holds, hence the fixed
        // maximum. A sum of 1024 gives 128; a sum above 131072 truncates to 0 and is raised to 1.
        if (static_cast<double>(sum) <= 2.0) {
            *norm = 0xFFFF;
        } else {
            const double n = 131072.0 / static_cast<double>(sum);
            const auto low = static_cast<uint16_t>(static_cast<uint32_t>(arith::truncateToInt32(n)));
            *norm = low == 0 ? 1 : low;
        }
    }
    return mf;
}

}  // namespace

PerspectiveTrig libraryTrig() { return {&libraryCosine, &librarySine}; }

void guMtxIdentF(uint8_t* rdram, uint32_t mf) { storeFloat(rdram, mf, identityF()); }

void guMtxIdent(uint8_t* rdram, uint32_t m) { storeFixed(rdram, m, identityF()); }

void guMtxF2L(uint8_t* rdram, uint32_t mf, uint32_t m) {
    // Pair by pair, reading two elements before writing their two words, as the
    // SDK loop does.
    for (int word = 0; word < 8; ++word) {
        // m must not overlap mf: the first pass already writes a fraction word at byte 32, where
        // element 8 is still to be read.
        const int32_t e1 = toFixed(load_f32(rdram, mf + 8 * word));
        const int32_t e2 = toFixed(load_f32(rdram, mf + 8 * word + 4));
        storeFixedPair(rdram, m, word, e1, e2);
    }
}

void guMtxL2F(uint8_t* rdram, uint32_t mf, uint32_t m) {
    for (int word = 0; word < 8; ++word) {
        const uint32_t integer = load_u32(rdram, m + 4 * word);
        const uint32_t fraction = load_u32(rdram, m + 4 * (8 + word));
        // Reverses storeFixedPair: 0x0001FFFF and 0x80008000 give back 0x00018000 and 0xFFFF8000,
        // which are 1.5 and -0.5. Values with more than 24 significant bits are rounded on
        // conversion to float. The matrices must not overlap, because the first pass writes bytes
        // 4 to 7, where the second integer word would lie.
        const auto e1 = static_cast<int32_t>((integer & 0xFFFF0000u) | (fraction >> 16));
        const auto e2 = static_cast<int32_t>((integer << 16) | (fraction & 0xFFFFu));
        store_f32(rdram, mf + 8 * word, static_cast<float>(e1) * (1.0f / 65536.0f));
        store_f32(rdram, mf + 8 * word + 4, static_cast<float>(e2) * (1.0f / 65536.0f));
    }
}

void guPerspectiveF(uint8_t* rdram, uint32_t mf, uint32_t perspNorm, float fovy, float aspect, float near, float far,
                    float scale, const PerspectiveTrig& trig) {
    std::optional<uint16_t> norm;
    const MatrixF values = perspective(rdram, perspNorm != 0 ? &norm : nullptr, fovy, aspect, near, far, scale, trig);
    storeFloat(rdram, mf, values);
    // norm holds a value only if perspNorm was nonzero, so address 0 is never written. The matrix
    // is stored first here, whereas guPerspective stores the normalisation first.
    if (norm) {
        phc::guest::store_u16(rdram, perspNorm, *norm);
    }
}

void guPerspective(uint8_t* rdram, uint32_t m, uint32_t perspNorm, float fovy, float aspect, float near, float far,
                   float scale, const PerspectiveTrig& trig) {
    std::optional<uint16_t> norm;
    const MatrixF values = perspective(rdram, perspNorm != 0 ? &norm : nullptr, fovy, aspect, near, far, scale, trig);
    if (norm) {
        phc::guest::store_u16(rdram, perspNorm, *norm);
    }
    // The float matrix exists only on the host; guest memory receives just the fixed-point form.
    storeFixed(rdram, m, values);
}

PHC_PLAIN_FUNCTION(guMtxIdentF)
PHC_PLAIN_FUNCTION(guMtxIdent)
PHC_PLAIN_FUNCTION(guMtxF2L)
PHC_PLAIN_FUNCTION(guMtxL2F)
PHC_PLAIN_FUNCTION(guPerspectiveF)
PHC_PLAIN_FUNCTION(guPerspective)

}  // namespace game
