/* The SDK matrix routines in the SDK's own shape: float matrices as [4][4],
 * console matrices as two arrays of sixteen halves. Float arithmetic runs in the
 * rounding mode the driver set; the perspective normalisation truncates with an
 * explicit toward-zero mode that it restores afterwards, as the console code does. */
#include <fenv.h>
#include <math.h>

#include "reference.h"

void ref_ident_f(float mf[4][4]) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) mf[i][j] = (i == j) ? 1.0f : 0.0f;
}

/* Truncation to 32 bits with -2^31 for values the conversion cannot hold: the
 * result the game's matrix conversion is defined to give. The FPU's own
 * conversion of such values differs (qemu gives 2^31 - 1), so it is not used for
 * them. */
static int32_t to_fixed(float value) {
    float scaled = value * 65536.0f;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return (int32_t)0x80000000u;
    return (int32_t)scaled;
}

void ref_f2l(const float mf[4][4], uint32_t* m) {
    uint16_t* hi = (uint16_t*)m;
    uint16_t* lo = (uint16_t*)(m + 8);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            uint32_t e = (uint32_t)to_fixed(mf[i][j]);
            hi[4 * i + j] = (uint16_t)(e >> 16);
            lo[4 * i + j] = (uint16_t)e;
        }
    }
}

void ref_l2f(float mf[4][4], const uint32_t* m) {
    const uint16_t* hi = (const uint16_t*)m;
    const uint16_t* lo = (const uint16_t*)(m + 8);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            int32_t e = (int32_t)(((uint32_t)hi[4 * i + j] << 16) | lo[4 * i + j]);
            mf[i][j] = (float)e / 65536.0f;
        }
    }
}

void ref_perspective_f(float mf[4][4], uint16_t* norm, float fovy, float aspect, float near,
                       float far, float scale, float* half, float* cosine, float* sine) {
    ref_ident_f(mf);
    fovy = (float)((double)fovy * ref_degrees_to_radians);
    *half = fovy / 2;
    *cosine = cosf(*half);
    *sine = sinf(*half);
    float cot = *cosine / *sine;
    mf[0][0] = cot / aspect;
    mf[1][1] = cot;
    mf[2][2] = (near + far) / (near - far);
    mf[2][3] = -1;
    mf[3][2] = (2 * near * far) / (near - far);
    mf[3][3] = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) mf[i][j] *= scale;
    if (norm) {
        if (near + far <= 2.0) {
            *norm = 0xFFFF;
        } else {
            double n = (2.0 * 65536.0) / (near + far);
            int saved = fegetround();
            fesetround(FE_TOWARDZERO);
            volatile int32_t whole = (int32_t)lrint(n);
            fesetround(saved);
            *norm = (uint16_t)whole;
            if (*norm == 0) *norm = 1;
        }
    }
}
