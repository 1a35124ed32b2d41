// The sample-by-sample reference of the sample kernels: each formula written
// as stated, in 64-bit arithmetic, one sample at a time. Tests hold the
// vectorised lanes to it.

#include <algorithm>

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

// Evaluates ADPCM decoding, resampling, envelope ramps, mixing and a recursive filter with plain
// loops over lanes of 16-bit samples. Products are widened before they are summed, and each kernel
// wraps or clamps only at its stated points, so moving a wrap or clamp changes results.
// ResamplePositions carries state between calls: resample_first fills it and resample_next
// continues from its lane 7. The fraction product below needs only an upper clamp: -32768 times
// -32768 rounds to 32768 and becomes 32767.
int16_t fmul(int16_t a, int16_t b) {
    const int64_t v = (2 * static_cast<int64_t>(a) * b + 0x8000) >> 16;
    return static_cast<int16_t>(v > 32767 ? 32767 : v);
}

// Both products are added before the single shift and clamp, so they share one rounding. With o =
// 1000, k6 = 0x7FFF and x = 0 the sum is 65566768, which shifts down to 1000.
int16_t mix_sample(int16_t o, int16_t k6, int16_t x, int16_t g) {
    return clamp16((2 * static_cast<int64_t>(o) * k6 + 0x8000 + 2 * static_cast<int64_t>(x) * g) >> 16);
}

int64_t su(int64_t s, uint16_t u) { return s * static_cast<int64_t>(u); }

// X gives the integer part before E[0] is added and the phase after; the
// addresses follow from both.
void settle(const ResampleVectors& v, int k, int64_t x, ResamplePositions& p) {
    // Taken before the e[0] term is added, so a carry from that addition never reaches whole.
    p.whole[k] = acc_hi(x);
    x += su(v.e[0], static_cast<uint16_t>(v.c[k]));
    p.phase[k] = acc_lo(x);
    const auto c = static_cast<uint16_t>(v.c[k]);
    p.input[k] = acc_lo(su(static_cast<int16_t>(v.base), c) + su(v.e[2], static_cast<uint16_t>(p.whole[k])));
    // Keeps the top six bits of the phase, 0 to 63: phase 0x8000 gives 32.
    const auto top = static_cast<uint16_t>((static_cast<uint32_t>(p.phase[k]) * 64) >> 16);
    p.row[k] = acc_lo(su(v.e[4], top) + su(0x00C0, c));
}

// The 32-bit wrap of a sum, as a signed value.
int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

void ScalarLanes::adpcm_frame(const AdpcmFrame& f, int16_t out[16]) {
    int64_t r[16];
    const int scale = f.header >> 4;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const int64_t product = static_cast<int64_t>(f.words[j] & f.masks[i]) * f.multipliers[i];
            // Only the low sixteen bits survive, read as signed: a product of 0x18000 becomes
            // -32768.
            int64_t v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(product)));
            if (scale <= 11) {
                // Scale 11 halves the residual and scale 0 divides it by 4096, so 28672 becomes
                // 14336 or 7. Scales above 11 leave it unchanged.
                v = (v * (0x8000 >> (11 - scale))) >> 16;
            }
            r[4 * j + i] = v;
        }
    }
    for (int half = 0; half < 2; ++half) {
        // The second half predicts from the clamped outputs 6 and 7 of the first, so the halves
        // must run in order.
        const int64_t h6 = half == 0 ? f.history6 : out[6];
        const int64_t h7 = half == 0 ? f.history7 : out[7];
        const int64_t* res = r + 8 * half;
        for (int n = 0; n < 8; ++n) {
            int64_t sum = f.residual_weight * res[n] + f.book1[n] * h6 + f.book2[n] * h7;
            for (int j = 0; j < n; ++j) {
                // Earlier residuals of this half, not its outputs, feed the sum: n = 2 adds
                // book2[1] * res[0] and book2[0] * res[1].
                sum += f.book2[n - 1 - j] * res[j];
            }
            sum = wrap32(sum);
            out[8 * half + n] = clamp16((sum * f.output_scale) >> 16);
        }
    }
}

void ScalarLanes::resample_first(const ResampleVectors& v, uint16_t frac, ResamplePositions& p) {
    for (int k = 0; k < 8; ++k) {
        settle(v, k, su(v.c[k], frac) + su(v.d[k], v.pitch), p);
    }
}

void ScalarLanes::resample_next(const ResampleVectors& v, ResamplePositions& p) {
    // All eight lanes start from where lane 7 of the previous eight ended.
    const uint16_t phase7 = p.phase[7];
    const int16_t whole7 = p.whole[7];
    for (int k = 0; k < 8; ++k) {
        settle(v, k, su(v.c[k], phase7) + ((static_cast<int64_t>(v.c[k]) * whole7) << 16) + su(v.a[k], v.pitch), p);
    }
}

void ScalarLanes::envelope_step(EnvelopeRamp& r) {
    for (int k = 0; k < 8; ++k) {
        const int16_t h = r.high[k];
        const uint16_t l = r.low[k];
        // A 16.16 product built from four partial products: 1.5 times 2.0 gives 196608, which is
        // 3.0.
        const int64_t y = ((static_cast<int64_t>(l) * r.rate_low) >> 16) + su(h, r.rate_low) + su(r.rate_high, l) +
                          static_cast<int64_t>(h) * r.rate_high * 65536;
        r.high[k] = acc_hi(y);
        r.low[k] = acc_lo(y);
        // A rising ramp is capped at the target. The unsigned comparison makes a high word that
        // has passed 32767 count as large, not negative.
        if (r.rate_high >= 1) {
            r.high[k] = static_cast<int16_t>(
                std::min<uint16_t>(static_cast<uint16_t>(r.high[k]), static_cast<uint16_t>(r.target)));
        } else {
            r.high[k] = std::max(r.high[k], r.target);
        }
    }
}

void ScalarLanes::resample_pass(const ResamplePass& p, int16_t out[8]) {
    int16_t o[8];
    for (int k = 0; k < 8; ++k) {
        int16_t prod[4];
        for (int j = 0; j < 4; ++j) {
            prod[j] = fmul(p.samples[j][k], p.taps[j][k]);
        }
        // Each pair is clamped before the total: 30000 + 10000 - 20000 + 0 gives 12767, not 20000.
        o[k] = clamp16(clamp16(prod[0] + prod[1]) + clamp16(prod[2] + prod[3]));
    }
    for (int k = 0; k < 8; ++k) {
        // Lanes 0 to 3 draw on o[0..3] and lanes 4 to 7 on o[4..7]; weights 0, 0, 1, 0 in lane 5
        // pick o[6].
        const int r = k < 4 ? 0 : 4;
        const int64_t y =
            static_cast<int64_t>(p.select[0][k]) * o[r] + static_cast<int64_t>(p.select[1][k]) * o[r + 1] +
            static_cast<int64_t>(p.select[2][k]) * o[r + 2] + static_cast<int64_t>(p.select[3][k]) * o[r + 3];
        out[k] = static_cast<int16_t>(acc_lo(y));
    }
}

void ScalarLanes::envelope_mix(EnvelopeBlock& b) {
    for (int k = 0; k < 8; ++k) {
        const int16_t x = b.input[k];
        b.dry_left[k] = mix_sample(b.dry_left[k], b.k6, x, fmul(b.volume_left[k], b.dry));
        b.dry_right[k] = mix_sample(b.dry_right[k], b.k6, x, fmul(b.volume_right[k], b.dry));
        b.wet_left[k] = mix_sample(b.wet_left[k], b.k6, x, fmul(b.volume_left[k], b.wet));
        b.wet_right[k] = mix_sample(b.wet_right[k], b.k6, x, fmul(b.volume_right[k], b.wet));
    }
}

void ScalarLanes::mix(int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6) {
    for (int k = 0; k < 8; ++k) {
        dst[k] = mix_sample(dst[k], k6, src[k], gain);
    }
}

void ScalarLanes::pole_block(const PoleBlock& b, int16_t out[8]) {
    for (int i = 0; i < 8; ++i) {
        int64_t sum = static_cast<int64_t>(b.gain) * b.input[i] + static_cast<int64_t>(b.h1[i]) * b.y6 +
                      static_cast<int64_t>(b.h2[i]) * b.y7;
        for (int j = 0; j < i; ++j) {
            sum += static_cast<int64_t>(b.h2_scaled[i - 1 - j]) * b.input[j];
        }
        // The sum wraps to 32 bits first, then the scaling by 4 can saturate: a sum of 16384 gives
        // 1, and 2^30 gives 32767.
        out[i] = clamp16((wrap32(sum) * 4) >> 16);
    }
}

}  // namespace game::rsp
