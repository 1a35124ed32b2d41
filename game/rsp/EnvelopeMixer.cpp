// CMD_ENV_MIX: a voice's samples times a left and a right exponential volume
// ramp (eight lane volumes per channel, multiplied by a 32-bit rate each block),
// added into the dry and wet buffers; the ramp lives in an 80-byte RDRAM record.

#include <type_traits>

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

constexpr uint32_t kState = dmem_map::kStateScratch;  // 0xF90..0xFDF
constexpr uint32_t kStateBytes = 80;

using Ramp = EnvelopeRamp;

int64_t su(int64_t s, uint16_t u) { return s * static_cast<int64_t>(u); }

// The lanes an init command starts from: the start volume spread by W and C
// towards v * R.
void start_ramp(Ramp& r, int16_t volume, const uint16_t w[8], const int16_t c[8]) {
    const int64_t x = su(volume, r.rate_low) + static_cast<int64_t>(volume) * r.rate_high * 65536;
    const int16_t ph = acc_hi(x);
    const uint16_t pl = acc_lo(x);
    const int16_t dh = clamp16(static_cast<int32_t>(ph) - volume);
    for (int k = 0; k < 8; ++k) {
        const int64_t y =
            ((static_cast<int64_t>(w[k]) * pl) >> 16) + su(dh, w[k]) + static_cast<int64_t>(c[k]) * volume * 65536;
        r.high[k] = acc_hi(y);
        r.low[k] = acc_lo(y);
    }
}

// The target stops H only: from below (unsigned) while rising, from above while falling.
__attribute__((always_inline)) inline void limit_ramp(Ramp& r) {
    if (r.rate_high >= 1) {
        const auto t = static_cast<uint16_t>(r.target);
        for (int k = 0; k < 8; ++k) {
            const auto h = static_cast<uint16_t>(r.high[k]);
            r.high[k] = static_cast<int16_t>(h < t ? h : t);
        }
    } else {
        for (int k = 0; k < 8; ++k) {
            r.high[k] = r.high[k] > r.target ? r.high[k] : r.target;
        }
    }
}

// The gain, (2ab + 0x8000) >> 16 saturated, in 32 bits.
__attribute__((always_inline)) inline int16_t fmul32(int16_t a, int16_t b) {
    const int32_t v = (int32_t{a} * b + 0x4000) >> 15;
    return static_cast<int16_t>(v > 32767 ? 32767 : v);
}

// o' = clamp16((2 o K6 + 0x8000 + 2 x g) >> 16) in 32 bits: the two products
// are summed with wrap-around; only -32768 in all four factors leaves the range,
// and the wrapped sum then reads INT32_MIN, where the answer is 32767.
__attribute__((always_inline)) inline int32_t mix32(int16_t o, int16_t k6, int16_t x, int16_t g) {
    const auto sum =
        static_cast<int32_t>(static_cast<uint32_t>(int32_t{o} * k6) + static_cast<uint32_t>(int32_t{x} * g));
    int32_t v = (sum >> 15) + ((sum >> 14) & 1);
    v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
    return sum == INT32_MIN ? 32767 : v;
}

}  // namespace

// The rate multiply in 32-bit lanes: H * Rh is the sum's part from bit 16 up.
namespace {
__attribute__((always_inline)) inline void envelope_step_lanes(EnvelopeRamp& r) {
    const int32_t rh = r.rate_high;
    const int32_t rl = r.rate_low;
    for (int k = 0; k < 8; ++k) {
        const int32_t h = r.high[k];
        const int32_t l = r.low[k];
        const Acc32 y = acc_sum(
            h * rl, l * rh, static_cast<int32_t>((static_cast<uint32_t>(l) * static_cast<uint32_t>(rl)) >> 16), h * rh);
        r.high[k] = acc32_hi(y);
        r.low[k] = acc32_lo(y);
    }
    limit_ramp(r);
}
}  // namespace
PHC_LANE_FORMS(envelope_step, (EnvelopeRamp & r), (r))

namespace {
__attribute__((always_inline)) inline void envelope_mix_lanes(EnvelopeBlock& b) {
    int16_t gdl[8], gwl[8], gdr[8], gwr[8];
    for (int k = 0; k < 8; ++k) {
        gdl[k] = fmul32(b.volume_left[k], b.dry);
        gwl[k] = fmul32(b.volume_left[k], b.wet);
        gdr[k] = fmul32(b.volume_right[k], b.dry);
        gwr[k] = fmul32(b.volume_right[k], b.wet);
    }
    for (int k = 0; k < 8; ++k) {
        b.dry_left[k] = static_cast<int16_t>(mix32(b.dry_left[k], b.k6, b.input[k], gdl[k]));
        b.dry_right[k] = static_cast<int16_t>(mix32(b.dry_right[k], b.k6, b.input[k], gdr[k]));
        b.wet_left[k] = static_cast<int16_t>(mix32(b.wet_left[k], b.k6, b.input[k], gwl[k]));
        b.wet_right[k] = static_cast<int16_t>(mix32(b.wet_right[k], b.k6, b.input[k], gwr[k]));
    }
}
}  // namespace
PHC_LANE_FORMS(envelope_mix, (EnvelopeBlock & b), (b))

namespace {
__attribute__((always_inline)) inline void mix_lanes(int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6) {
    for (int k = 0; k < 8; ++k) {
        dst[k] = static_cast<int16_t>(mix32(dst[k], k6, src[k], gain));
    }
}
}  // namespace
PHC_LANE_FORMS(mix, (int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6), (dst, src, gain, k6))

namespace {

// The ramps and the parameter block back into the 80-byte record.
bool save_ramps(Task& t, const Ramp& left, const Ramp& right, const int16_t params[8], uint32_t state) {
    int16_t line[8];
    t.dm.store_line(kState, left.high);
    for (int k = 0; k < 8; ++k)
        line[k] = static_cast<int16_t>(left.low[k]);
    t.dm.store_line(kState + 0x10, line);
    t.dm.store_line(kState + 0x20, right.high);
    for (int k = 0; k < 8; ++k)
        line[k] = static_cast<int16_t>(right.low[k]);
    t.dm.store_line(kState + 0x30, line);
    t.dm.store_line(kState + 0x40, params);
    return t.to_rdram(kState, state, kStateBytes - 1);
}

#if PHC_AVX2_PATHS
// One channel's ramp in 32-bit lanes, each lane's volume as one word
// V = H * 65536 + L.
struct Avx2Ramp {
    __m256i volume;
    __m256i rate;    // Rh * 65536 + Rl
    __m256i target;  // T * 65536
    bool rising;
};

PHC_AVX2 Avx2Ramp avx2_ramp(const Ramp& r) {
    const __m256i high = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.high)));
    const __m256i low = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.low)));
    const uint32_t rate = (static_cast<uint32_t>(static_cast<uint16_t>(r.rate_high)) << 16) | r.rate_low;
    const uint32_t target = static_cast<uint32_t>(static_cast<uint16_t>(r.target)) << 16;
    return {_mm256_or_si256(_mm256_slli_epi32(high, 16), low), _mm256_set1_epi32(static_cast<int32_t>(rate)),
            _mm256_set1_epi32(static_cast<int32_t>(target)), r.rate_high >= 1};
}

// The target stops H only, L kept: with the same L on both sides, comparing
// the whole words compares the H halves (unsigned while rising, signed while
// falling).
PHC_AVX2 void avx2_limit(Avx2Ramp& r) {
    const __m256i stop = _mm256_or_si256(r.target, _mm256_and_si256(r.volume, _mm256_set1_epi32(0xFFFF)));
    r.volume = r.rising ? _mm256_min_epu32(r.volume, stop) : _mm256_max_epi32(r.volume, stop);
}

// The rate multiply: the lanes' sum of partial products is floor(V R / 65536),
// whose bits 32 and up of V R are H and bits 16..31 are L; H saturated,
// and L with it where H left 16 bits. Then the limit.
PHC_AVX2 void avx2_step(Avx2Ramp& r) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    const __m256i even = _mm256_mul_epi32(r.volume, r.rate);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(r.volume, 32), r.rate);
    const __m256i high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    const __m256i low =
        _mm256_and_si256(_mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA), mask);
    const __m256i h = _mm256_max_epi32(_mm256_min_epi32(high, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
    const __m256i saturated = _mm256_and_si256(_mm256_cmpgt_epi32(h, _mm256_setzero_si256()), mask);
    const __m256i l = _mm256_blendv_epi8(saturated, low, _mm256_cmpeq_epi32(h, high));
    r.volume = _mm256_or_si256(_mm256_slli_epi32(h, 16), l);
    avx2_limit(r);
}

// mix32 on sixteen lanes: o K6 + x g as one multiply-add, rounded half up and
// saturated. A gain (an fmul) is never -32768, so the sum s lies within
// (-2^31, 2^31 - 2^15] and neither the multiply-add nor s + 0x4000 wraps:
// (s >> 15) + ((s >> 14) & 1) is (s + 0x4000) >> 15.
PHC_AVX2 __m256i avx2_mix(__m256i o, __m256i x, __m256i k6, __m256i g) {
    const __m256i half = _mm256_set1_epi32(0x4000);
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(o, x), _mm256_unpacklo_epi16(k6, g));
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(o, x), _mm256_unpackhi_epi16(k6, g));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 15),
                              _mm256_srai_epi32(_mm256_add_epi32(hi, half), 15));
}

// The gains: fmul of the volumes by an amount, whose one overflow needs the
// amount to be -32768 (kAnyAmount), else the rounding high product alone.
template <bool kAnyAmount>
PHC_AVX2 __m256i avx2_gain(__m256i volumes, __m256i amount) {
    if constexpr (kAnyAmount) {
        return avx2_fmul(volumes, amount);
    } else {
        return _mm256_mulhrs_epi16(volumes, amount);
    }
}

// Two lines of DMEM in one register (the first in the low half), and back.
PHC_AVX2 __m256i avx2_load_lines(const uint8_t* m, uint32_t low, uint32_t high) {
    return avx2_swap_halves(_mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + (low & kDmemMask)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + (high & kDmemMask))), 1));
}
PHC_AVX2 void avx2_store_lines(uint8_t* m, uint32_t low, uint32_t high, __m256i v) {
    v = avx2_swap_halves(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + (low & kDmemMask)), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + (high & kDmemMask)), _mm256_extracti128_si256(v, 1));
}

// The five lines a block reads and the four it writes.
struct Lines {
    uint32_t in, dry_left, dry_right, wet_left, wet_right, wet_step;
};

// One block: the update (or only the limit), the gains, the five line loads,
// then the four stores in the reference's order (the two wet lines may be one).
template <bool kAnyAmount>
PHC_AVX2 void avx2_block(uint8_t* m, Avx2Ramp& l, Avx2Ramp& r, __m256i dry_amount, __m256i wet_amount, __m256i k6,
                         Lines& at, bool update) {
    if (update) {
        avx2_step(l);
        avx2_step(r);
    } else {
        avx2_limit(l);
        avx2_limit(r);
    }
    // [left | right] volumes, eight each.
    const __m256i volumes = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_srai_epi32(l.volume, 16), _mm256_srai_epi32(r.volume, 16)), 0xD8);
    const __m256i input = avx2_swap_halves(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + (at.in & kDmemMask)))));
    const __m256i dry = avx2_load_lines(m, at.dry_left, at.dry_right);
    const __m256i wet = avx2_load_lines(m, at.wet_left, at.wet_right);
    avx2_store_lines(m, at.dry_left, at.dry_right,
                     avx2_mix(dry, input, k6, avx2_gain<kAnyAmount>(volumes, dry_amount)));
    avx2_store_lines(m, at.wet_left, at.wet_right,
                     avx2_mix(wet, input, k6, avx2_gain<kAnyAmount>(volumes, wet_amount)));
    at.in += 16;
    at.dry_left += 16;
    at.dry_right += 16;
    at.wet_left += at.wet_step;
    at.wet_right += at.wet_step;
}

PHC_AVX2 void avx2_save(const Avx2Ramp& a, Ramp& to) {
    const __m256i high = _mm256_srai_epi32(a.volume, 16);
    const __m256i low = _mm256_and_si256(a.volume, _mm256_set1_epi32(0xFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to.high),
                     _mm_packs_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to.low),
                     _mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1)));
}

// The blocks of a command in AVX2, every line 16-byte aligned.
template <bool kAnyAmount>
PHC_AVX2 void avx2_blocks_of(uint8_t* m, Avx2Ramp& l, Avx2Ramp& r, const EnvelopeBlock& b, bool init, Lines at,
                             int32_t count) {
    const __m256i dry_amount = _mm256_set1_epi16(b.dry), wet_amount = _mm256_set1_epi16(b.wet);
    const __m256i k6 = _mm256_set1_epi16(b.k6);
    if (init) {
        avx2_block<kAnyAmount>(m, l, r, dry_amount, wet_amount, k6, at, false);
        count -= 16;
    }
    for (;;) {
        avx2_block<kAnyAmount>(m, l, r, dry_amount, wet_amount, k6, at, true);
        const int32_t before = count;
        count -= 16;
        if (before < 17) {
            break;
        }
    }
}

__attribute__((target("avx2"), flatten)) void avx2_blocks(Task& t, Ramp& left, Ramp& right, const EnvelopeBlock& b,
                                                          bool init, Lines at, int32_t count) {
    Avx2Ramp l = avx2_ramp(left), r = avx2_ramp(right);
    if (b.dry == -32768 || b.wet == -32768) {
        avx2_blocks_of<true>(t.dm.bytes(), l, r, b, init, at, count);
    } else {
        avx2_blocks_of<false>(t.dm.bytes(), l, r, b, init, at, count);
    }
    avx2_save(l, left);
    avx2_save(r, right);
}
#endif

}  // namespace

template <class L>
bool cmd_env_mix(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const bool init = (flags & 1) != 0;
    const bool aux = (flags & 8) != 0;
    const uint32_t state = t.segmented(w1);
    uint32_t in = t.dm.u16(bs::kIn);
    uint32_t dry_left = t.dm.u16(bs::kOut);
    uint32_t dry_right = t.dm.u16(bs::kAuxDryRight);
    uint32_t wet_left = aux ? t.dm.u16(bs::kAuxWetLeft) : dmem_map::kWetScratch;
    uint32_t wet_right = aux ? t.dm.u16(bs::kAuxWetRight) : dmem_map::kWetScratch;
    int32_t count = t.dm.s16(bs::kCount);

    // The parameter block P: targets, rates, dry and wet amounts.
    int16_t params[8];
    Ramp left{}, right{};
    if (!init) {
        if (!t.to_dmem(kState, state, kStateBytes - 1)) {
            return false;
        }
        int16_t line[8];
        t.dm.load_line(kState, left.high);
        t.dm.load_line(kState + 0x10, line);
        for (int k = 0; k < 8; ++k)
            left.low[k] = static_cast<uint16_t>(line[k]);
        t.dm.load_line(kState + 0x20, right.high);
        t.dm.load_line(kState + 0x30, line);
        for (int k = 0; k < 8; ++k)
            right.low[k] = static_cast<uint16_t>(line[k]);
        t.dm.load_line(kState + 0x40, params);
    } else {
        t.dm.load_line(bs::kLeftTarget, params);
    }
    left.target = params[0];
    left.rate_high = params[1];
    left.rate_low = static_cast<uint16_t>(params[2]);
    right.target = params[3];
    right.rate_high = params[4];
    right.rate_low = static_cast<uint16_t>(params[5]);

    if (init) {
        uint16_t w[8];
        int16_t c[8], line[8];
        t.dm.load_line(0x0B0, line);
        for (int k = 0; k < 8; ++k)
            w[k] = static_cast<uint16_t>(line[k]);
        t.dm.load_line(0x050, c);
        start_ramp(left, t.dm.s16(bs::kVolumeLeft), w, c);
        start_ramp(right, t.dm.s16(bs::kVolumeRight), w, c);
    }

    EnvelopeBlock b;
    b.dry = params[6];
    b.wet = params[7];
    b.k6 = t.dm.s16(dmem_map::kConstants + 12);
    const uint32_t wet_step = aux ? 16 : 0;
#if PHC_AVX2_PATHS
    if constexpr (std::is_same_v<L, VectorLanes>) {
        if (t.avx2 && ((in | dry_left | dry_right | wet_left | wet_right) & 15) == 0) {
            avx2_blocks(t, left, right, b, init, Lines{in, dry_left, dry_right, wet_left, wet_right, wet_step}, count);
            return save_ramps(t, left, right, params, state);
        }
    }
#endif
    const auto block = [&](bool update) {
        if (update) {
            L::envelope_step(left);
            L::envelope_step(right);
        } else {
            limit_ramp(left);
            limit_ramp(right);
        }
        std::memcpy(b.volume_left, left.high, sizeof b.volume_left);
        std::memcpy(b.volume_right, right.high, sizeof b.volume_right);
        t.dm.load_line(in, b.input);
        t.dm.load_line(dry_left, b.dry_left);
        t.dm.load_line(dry_right, b.dry_right);
        t.dm.load_line(wet_left, b.wet_left);
        t.dm.load_line(wet_right, b.wet_right);
        L::envelope_mix(b);
        t.dm.store_line(dry_left, b.dry_left);
        t.dm.store_line(dry_right, b.dry_right);
        t.dm.store_line(wet_left, b.wet_left);
        t.dm.store_line(wet_right, b.wet_right);
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
    };

    if (init) {
        block(false);
        count -= 16;
    }
    for (;;) {
        block(true);
        const int32_t before = count;
        count -= 16;
        if (before < 17) {
            break;
        }
    }

    return save_ramps(t, left, right, params, state);
}

template bool cmd_env_mix<VectorLanes>(Task&, uint32_t, uint32_t);
template bool cmd_env_mix<ScalarLanes>(Task&, uint32_t, uint32_t);

}  // namespace game::rsp
