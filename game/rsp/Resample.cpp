// CMD_RESAMPLE: 4-tap interpolation at a fixed-point position, eight outputs a
// pass, with the window, phase and realignment kept in a 32-byte RDRAM record.

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

constexpr uint32_t kState = dmem_map::kStateScratch;  // 0xF90: the state record
constexpr uint32_t kInputAddresses = 0xFB0;
constexpr uint32_t kRowAddresses = 0xFC0;
constexpr uint32_t kStateAddress = 0xFD0;
constexpr uint32_t kRowBase = 0x00C0;

void store_addresses(Task& t, const ResamplePositions& p) {
    int16_t line[8];
    std::memcpy(line, p.input, sizeof line);
    t.dm.store_line(kInputAddresses, line);
    std::memcpy(line, p.row, sizeof line);
    t.dm.store_line(kRowAddresses, line);
}

// The input and coefficient-row addresses of the positions, in 32-bit lanes.
__attribute__((always_inline)) inline void vector_addresses(const ResampleVectors& v, ResamplePositions& p) {
    const int32_t base = static_cast<int16_t>(v.base);
    for (int k = 0; k < 8; ++k) {
        const int32_t c = static_cast<uint16_t>(v.c[k]);
        p.input[k] = acc32_lo(acc_sum(c * base, static_cast<uint16_t>(p.whole[k]) * int32_t{v.e[2]}));
        const int32_t top = (static_cast<int32_t>(p.phase[k]) * 64) >> 16;
        p.row[k] = acc32_lo(acc_sum(top * int32_t{v.e[4]}, c * static_cast<int32_t>(kRowBase)));
    }
}

// The four samples and four coefficients of every lane, from DMEM.
void gather_from_dmem(const Task& t, const ResamplePositions& pos, ResamplePass& pass) {
    for (int k = 0; k < 8; ++k) {
        int16_t samples[4], taps[4];
        t.dm.load4(pos.input[k], samples);
        t.dm.load4(pos.row[k], taps);
        for (int j = 0; j < 4; ++j) {
            pass.samples[j][k] = samples[j];
            pass.taps[j][k] = taps[j];
        }
    }
}

}  // namespace

// The integer part is taken before E[0] is added, the phase after.
namespace {
__attribute__((always_inline)) inline void resample_first_lanes(const ResampleVectors& v, uint16_t frac,
                                                                ResamplePositions& p) {
    for (int k = 0; k < 8; ++k) {
        const Acc32 x = acc_sum(v.c[k] * static_cast<int32_t>(frac), v.d[k] * static_cast<int32_t>(v.pitch));
        p.whole[k] = acc32_hi(x);
        p.phase[k] = acc32_lo(acc_add(x, static_cast<uint16_t>(v.c[k]) * int32_t{v.e[0]}));
    }
    vector_addresses(v, p);
}
}  // namespace
PHC_LANE_FORMS(resample_first, (const ResampleVectors& v, uint16_t frac, ResamplePositions& p), (v, frac, p))

namespace {
__attribute__((always_inline)) inline void resample_next_lanes(const ResampleVectors& v, ResamplePositions& p) {
    const int32_t phase7 = p.phase[7];
    const int32_t whole7 = p.whole[7];
    for (int k = 0; k < 8; ++k) {
        const Acc32 x = acc_sum(v.c[k] * phase7, v.a[k] * static_cast<int32_t>(v.pitch), 0, v.c[k] * whole7);
        p.whole[k] = acc32_hi(x);
        p.phase[k] = acc32_lo(acc_add(x, static_cast<uint16_t>(v.c[k]) * int32_t{v.e[0]}));
    }
    vector_addresses(v, p);
}
}  // namespace
PHC_LANE_FORMS(resample_next, (const ResampleVectors& v, ResamplePositions& p), (v, p))

namespace {
__attribute__((always_inline)) inline void resample_pass_lanes(const ResamplePass& p, int16_t out[8]) {
    // fmul of every tap: (2ab + 0x8000) >> 16 is (ab + 0x4000) >> 15, which
    // stays in 32 bits; only -32768 * -32768 reaches 32768 and saturates.
    int32_t products[4][8];
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 8; ++k) {
            const int32_t v = (p.samples[j][k] * p.taps[j][k] + 0x4000) >> 15;
            products[j][k] = v > 32767 ? 32767 : v;
        }
    }
    int32_t o[8];
    for (int k = 0; k < 8; ++k) {
        const int32_t first = clamp16(products[0][k] + products[1][k]);
        const int32_t second = clamp16(products[2][k] + products[3][k]);
        o[k] = clamp16(first + second);
    }
    // Lane k takes the results of its half, o[(k & 4) + j], each weighted by
    // G_j[k]; the sum is kept as its low halves and the rest, as the
    // accumulator's bits would be.
    int32_t low[8] = {}, high[8] = {};
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 8; ++k) {
            const int32_t product = p.select[j][k] * o[(k & 4) + j];
            low[k] += product & 0xFFFF;
            high[k] += product >> 16;
        }
    }
    for (int k = 0; k < 8; ++k) {
        out[k] =
            static_cast<int16_t>(acc32_lo(Acc32{high[k] + (low[k] >> 16), static_cast<uint32_t>(low[k]) & 0xFFFF}));
    }
}
}  // namespace
PHC_LANE_FORMS(resample_pass, (const ResamplePass& p, int16_t out[8]), (p, out))

namespace {

// The four samples and coefficients of every lane from the host-order copy.
__attribute__((always_inline)) inline void gather_from_copy(const uint16_t* h, const ResamplePositions& pos,
                                                            ResamplePass& pass) {
    uint64_t samples[8], taps[8];
    for (int k = 0; k < 8; ++k) {
        std::memcpy(&samples[k], h + ((pos.input[k] & kDmemMask) >> 1), 8);
        std::memcpy(&taps[k], h + ((pos.row[k] & kDmemMask) >> 1), 8);
    }
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 8; ++k) {
            pass.samples[j][k] = static_cast<int16_t>(samples[k] >> (16 * j));
            pass.taps[j][k] = static_cast<int16_t>(taps[k] >> (16 * j));
        }
    }
}

// Whether every lane's four halfwords can come from the host-order copy: the
// address even, the halfwords inside DMEM, clear of the address scratch the
// passes store (0xFB0..0xFCF).
__attribute__((always_inline)) inline bool gathers_fit(const ResamplePositions& pos) {
    bool fit = true;
    for (int k = 0; k < 8; ++k) {
        for (const uint32_t a : {pos.input[k] & kDmemMask, pos.row[k] & kDmemMask}) {
            fit &= (a & 1) == 0 && a <= 0xFF8 && (a <= kInputAddresses - 8 || a >= kStateAddress);
        }
    }
    return fit;
}

#if PHC_AVX2_PATHS
PHC_AVX2 __m128i avx2_lane(const uint16_t* h, const uint16_t* address, int k) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + ((address[k] & kDmemMask) >> 1)));
}

PHC_AVX2 bool avx2_gathers_fit(const ResamplePositions& pos) {
    const __m128i mask = _mm_set1_epi16(static_cast<int16_t>(kDmemMask));
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pos.input)), mask);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pos.row)), mask);
    __m128i bad = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(1));
    for (const __m128i x : {a, b}) {
        bad = _mm_or_si128(bad, _mm_cmpgt_epi16(x, _mm_set1_epi16(0xFF8)));
        bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpgt_epi16(x, _mm_set1_epi16(kInputAddresses - 8)),
                                              _mm_cmpgt_epi16(_mm_set1_epi16(kStateAddress), x)));
    }
    return _mm_testz_si128(bad, bad) != 0;
}

// One term of the output assembly: G_J[k] times o[(k & 4) + J], split into the
// low halves and the rest.
template <int J>
PHC_AVX2 void avx2_select(__m128i o, const uint16_t g[8], __m256i& low, __m256i& high) {
    const __m128i oj = _mm_shufflehi_epi16(_mm_shufflelo_epi16(o, 0x55 * J), 0x55 * J);
    const __m256i product = _mm256_mullo_epi32(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g))), _mm256_cvtepi16_epi32(oj));
    low = _mm256_add_epi32(low, _mm256_and_si256(product, _mm256_set1_epi32(0xFFFF)));
    high = _mm256_add_epi32(high, _mm256_srai_epi32(product, 16));
}

// The command's constant products for the next positions, in 32-bit lanes.
struct Avx2Steps {
    __m256i c;           // C, signed
    __m256i a_pitch;     // A s*u P
    __m256i c_e0;        // C u*s E[0]
    __m256i c_base;      // C u*s B
    __m256i c_row_base;  // C u*s 0x00C0
    __m256i e2, e4;
};

PHC_AVX2 void avx2_steps(const ResampleVectors& v, Avx2Steps& k) {
    const __m256i uc = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.c)));
    const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.a)));
    k.c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.c)));
    k.a_pitch = _mm256_mullo_epi32(a, _mm256_set1_epi32(v.pitch));
    k.c_e0 = _mm256_mullo_epi32(uc, _mm256_set1_epi32(v.e[0]));
    k.c_base = _mm256_mullo_epi32(uc, _mm256_set1_epi32(static_cast<int16_t>(v.base)));
    k.c_row_base = _mm256_mullo_epi32(uc, _mm256_set1_epi32(static_cast<int32_t>(kRowBase)));
    k.e2 = _mm256_set1_epi32(v.e[2]);
    k.e4 = _mm256_set1_epi32(v.e[4]);
}

// The sum of two 32-bit products as the accumulator would hold it (its bits
// 16 and up, plus `extra`, and its low half with the carry not yet taken).
PHC_AVX2 void avx2_sum(__m256i a, __m256i b, __m256i extra, __m256i& high, __m256i& low) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    low = _mm256_add_epi32(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
    high = _mm256_add_epi32(_mm256_add_epi32(extra, _mm256_srai_epi32(a, 16)),
                            _mm256_add_epi32(_mm256_srai_epi32(b, 16), _mm256_srli_epi32(low, 16)));
    low = _mm256_and_si256(low, mask);
}

// next_positions in AVX2.
PHC_AVX2 void avx2_next(const Avx2Steps& k, ResamplePositions& p) {
    const __m256i zero = _mm256_setzero_si256(), mask = _mm256_set1_epi32(0xFFFF);
    __m256i high, low;
    avx2_sum(_mm256_mullo_epi32(k.c, _mm256_set1_epi32(p.phase[7])), k.a_pitch,
             _mm256_mullo_epi32(k.c, _mm256_set1_epi32(p.whole[7])), high, low);
    const __m256i whole = avx2_acc_hi(high);
    // Then E[0] is added.
    low = _mm256_add_epi32(low, _mm256_and_si256(k.c_e0, mask));
    high = _mm256_add_epi32(high, _mm256_add_epi32(_mm256_srai_epi32(k.c_e0, 16), _mm256_srli_epi32(low, 16)));
    const __m256i phase = avx2_acc_lo(high, low);
    avx2_sum(k.c_base, _mm256_mullo_epi32(_mm256_and_si256(whole, _mm256_set1_epi32(0xFFFF)), k.e2), zero, high, low);
    const __m256i input = avx2_acc_lo(high, low);
    avx2_sum(_mm256_mullo_epi32(_mm256_srli_epi32(phase, 10), k.e4), k.c_row_base, zero, high, low);
    const __m256i row = avx2_acc_lo(high, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.whole),
                     _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.phase),
                     _mm_packus_epi32(_mm256_castsi256_si128(phase), _mm256_extracti128_si256(phase, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.input),
                     _mm_packus_epi32(_mm256_castsi256_si128(input), _mm256_extracti128_si256(input, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.row),
                     _mm_packus_epi32(_mm256_castsi256_si128(row), _mm256_extracti128_si256(row, 1)));
}

// One pass from the host-order copy in AVX2: lane k's four samples and
// coefficients side by side, the products, the two pairwise sums as
// saturating horizontal adds, then the output assembly in 32-bit lanes.
PHC_AVX2 void avx2_pass(const uint16_t* h, const ResamplePositions& pos, const ResampleVectors& v, int16_t y[8]) {
    __m128i s[4], c[4];
    for (int q = 0; q < 4; ++q) {
        s[q] = _mm_unpacklo_epi64(avx2_lane(h, pos.input, 2 * q), avx2_lane(h, pos.input, 2 * q + 1));
        c[q] = _mm_unpacklo_epi64(avx2_lane(h, pos.row, 2 * q), avx2_lane(h, pos.row, 2 * q + 1));
    }
    // Lanes 0-1 | 2-3 and 4-5 | 6-7, four taps each.
    const __m256i p0 = avx2_fmul(_mm256_set_m128i(s[1], s[0]), _mm256_set_m128i(c[1], c[0]));
    const __m256i p1 = avx2_fmul(_mm256_set_m128i(s[3], s[2]), _mm256_set_m128i(c[3], c[2]));
    const __m256i pairs = _mm256_hadds_epi16(p0, p1);       // lanes 0 1 4 5 | 2 3 6 7, two sums each
    const __m256i sums = _mm256_hadds_epi16(pairs, pairs);  // o0 o1 o4 o5 .. | o2 o3 o6 o7 ..
    const __m128i o = _mm_unpacklo_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));

    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    avx2_select<0>(o, v.g[0], low, high);
    avx2_select<1>(o, v.g[1], low, high);
    avx2_select<2>(o, v.g[2], low, high);
    avx2_select<3>(o, v.g[3], low, high);
    const __m256i r = avx2_acc_lo(_mm256_add_epi32(high, _mm256_srli_epi32(low, 16)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y),
                     _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
}
#endif

// The passes of a command: gathers from a host-order copy of DMEM (kept in
// step with every output store) while they fit, from DMEM itself otherwise.
// The addresses reach DMEM before any gather from DMEM and at the end, as
// they would after every pass.
template <bool kAvx2>
__attribute__((always_inline)) inline void vector_passes(Task& t, const ResampleVectors& vectors,
                                                         ResamplePositions& positions, uint32_t out, int32_t count) {
    // Local copies: DMEM's byte stores cannot reach them, so they stay in registers.
    const ResampleVectors v = vectors;
    ResamplePositions pos = positions;
    alignas(32) uint16_t h[0x800];
    {
        const uint8_t* m = t.dm.bytes();
        for (uint32_t i = 0; i < 0x400; ++i) {
            uint32_t w;
            std::memcpy(&w, m + 4 * i, 4);
            w = (w << 16) | (w >> 16);
            std::memcpy(h + 2 * i, &w, 4);
        }
    }
    ResamplePass pass;
    std::memcpy(pass.select, v.g, sizeof pass.select);
#if PHC_AVX2_PATHS
    Avx2Steps steps;
    if constexpr (kAvx2) {
        avx2_steps(v, steps);
    }
#endif
    bool stored = true;  // DMEM holds pos's addresses
    for (;;) {
        int16_t y[8];
#if PHC_AVX2_PATHS
        const bool fit = kAvx2 ? avx2_gathers_fit(pos) : gathers_fit(pos);
#else
        const bool fit = gathers_fit(pos);
#endif
        if (fit) {
#if PHC_AVX2_PATHS
            if constexpr (kAvx2) {
                avx2_pass(h, pos, v, y);
            } else
#endif
            {
                gather_from_copy(h, pos, pass);
                VectorLanes::resample_pass(pass, y);
            }
        } else {
            if (!stored) {
                store_addresses(t, pos);
                stored = true;
            }
            gather_from_dmem(t, pos, pass);
            VectorLanes::resample_pass(pass, y);
        }
        t.dm.store_line_clipped(out, y);
        const uint32_t at = out & kDmemMask;
        if ((at & 15) == 0) {
            std::memcpy(h + (at >> 1), y, 16);
        } else {
            for (uint32_t i = at >> 1; i <= ((at | 15) >> 1); ++i) {
                h[i] = t.dm.u16(2 * i);
            }
        }

        // The next pass continues from lane 7 of this one.
#if PHC_AVX2_PATHS
        if constexpr (kAvx2) {
            avx2_next(steps, pos);
        } else
#endif
        {
            VectorLanes::resample_next(v, pos);
        }
        stored = false;

        count -= 16;
        out += 16;
        if (count <= 0) {
            break;
        }
    }
    if (!stored) {
        store_addresses(t, pos);
    }
    positions = pos;
}

// The portable passes, in both forms of the vector lanes.
void baseline_passes(Task& t, const ResampleVectors& v, ResamplePositions& pos, uint32_t out, int32_t count) {
    vector_passes<false>(t, v, pos, out, count);
}
#if PHC_AVX2_PATHS
__attribute__((target("avx2"))) void baseline_passes_in_avx2(Task& t, const ResampleVectors& v, ResamplePositions& pos,
                                                             uint32_t out, int32_t count) {
    vector_passes<false>(t, v, pos, out, count);
}
#endif

#if PHC_AVX2_PATHS
__attribute__((target("avx2"), flatten)) void avx2_passes(Task& t, const ResampleVectors& v, ResamplePositions& pos,
                                                          uint32_t out, int32_t count) {
    vector_passes<true>(t, v, pos, out, count);
}
#endif

// The reference passes: every gather from DMEM, the addresses stored after
// each pass.
template <class L>
void run_passes(Task& t, const ResampleVectors& v, ResamplePositions& pos, uint32_t out, int32_t count) {
    ResamplePass pass;
    std::memcpy(pass.select, v.g, sizeof pass.select);
    for (;;) {
        gather_from_dmem(t, pos, pass);
        int16_t y[8];
        L::resample_pass(pass, y);
        t.dm.store_line_clipped(out, y);

        // The next pass continues from lane 7 of this one.
        L::resample_next(v, pos);
        store_addresses(t, pos);

        count -= 16;
        out += 16;
        if (count <= 0) {
            break;
        }
    }
}

template <>
void run_passes<VectorLanes>(Task& t, const ResampleVectors& v, ResamplePositions& pos, uint32_t out, int32_t count) {
#if PHC_AVX2_PATHS
    if (t.avx2) {
        avx2_passes(t, v, pos, out, count);
        return;
    }
    if (lane_forms().avx2) {
        baseline_passes_in_avx2(t, v, pos, out, count);
        return;
    }
#endif
    baseline_passes(t, v, pos, out, count);
}

}  // namespace

template <class L>
bool cmd_resample(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const auto pitch = static_cast<uint16_t>(w0);
    const uint16_t in = t.dm.u16(bs::kIn);
    const uint32_t out = t.dm.u16(bs::kOut);
    const int32_t count = t.dm.s16(bs::kCount);
    t.dm.set_u32(kStateAddress, t.segmented(w1));

    if ((flags & 1) != 0) {
        t.dm.set_u16(kState + 8, 0);
        t.dm.set_u32(kState, 0);
        t.dm.set_u32(kState + 4, 0);
    } else if (!t.to_dmem(kState, t.dm.u32(kStateAddress), 31)) {
        return false;
    }

    uint16_t start = in;
    if ((flags & 2) != 0) {
        t.dm.copy_block(in - 16u, kState + 16, 16);
        start = static_cast<uint16_t>(in - t.dm.u16(kState + 10));
    }
    t.dm.copy_block(start - 8u, kState, 8);
    const auto base = static_cast<uint16_t>(start - 8);

    ResampleVectors v;
    v.base = base;
    v.pitch = pitch;
    t.dm.load_line(0x040, v.a);
    t.dm.load_line(0x050, v.c);
    t.dm.load_line(0x060, v.e);
    for (int j = 0; j < 4; ++j) {
        int16_t line[8];
        t.dm.load_line(0x070 + 16 * j, line);
        for (int k = 0; k < 8; ++k) {
            v.g[j][k] = static_cast<uint16_t>(line[k]);
        }
    }

    for (int k = 0; k < 8; ++k) {
        v.d[k] = clamp16(clamp16(v.a[k] - v.c[k]) - v.c[k]);
    }
    ResamplePositions pos;
    L::resample_first(v, t.dm.u16(kState + 8), pos);
    store_addresses(t, pos);

    run_passes<L>(t, v, pos, out, count);

    const uint16_t window = pos.input[0];
    t.dm.set_u16(kState + 8, pos.phase[0]);
    t.dm.copy_block(kState, window, 8);
    const uint32_t d = (window + 8u - in) & 15;
    t.dm.set_u16(kState + 10, static_cast<uint16_t>(d == 0 ? 0 : 16 - d));
    t.dm.copy_block(kState + 16, window + 8u - d, 16);
    return t.to_rdram(kState, t.dm.u32(kStateAddress), 31);
}

template bool cmd_resample<VectorLanes>(Task&, uint32_t, uint32_t);
template bool cmd_resample<ScalarLanes>(Task&, uint32_t, uint32_t);

}  // namespace game::rsp
