// CMD_RESAMPLE: 4-tap interpolation at a fixed-point position, eight outputs a
// pass, with the window, phase and realignment kept in a 32-byte RDRAM record.

#include <type_traits>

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

// Whether every lane's four halfwords can be gathered without the addresses in
// DMEM: none of them inside the address scratch the reference stores after
// each pass (0xFB0..0xFCF).
__attribute__((always_inline)) inline bool gathers_fit(const ResamplePositions& pos) {
    bool fit = true;
    for (int k = 0; k < 8; ++k) {
        for (const uint32_t a : {pos.input[k] & kDmemMask, pos.row[k] & kDmemMask}) {
            fit &= a + 8 <= kInputAddresses || a >= kStateAddress;
        }
    }
    return fit;
}

// The passes of a command in the portable lanes, gathering from DMEM in
// place; the addresses reach DMEM before a gather that may read them and at
// the end, as they would after every pass.
__attribute__((always_inline)) inline void vector_passes(Task& t, const ResampleVectors& vectors,
                                                         ResamplePositions& positions, uint32_t out, int32_t count) {
    // Local copies: DMEM's byte stores cannot reach them, so they stay in registers.
    const ResampleVectors v = vectors;
    ResamplePositions pos = positions;
    ResamplePass pass;
    std::memcpy(pass.select, v.g, sizeof pass.select);
    bool stored = true;  // DMEM holds pos's addresses
    for (;;) {
        if (!stored && !gathers_fit(pos)) {
            store_addresses(t, pos);
            stored = true;
        }
        gather_from_dmem(t, pos, pass);
        int16_t y[8];
        VectorLanes::resample_pass(pass, y);
        t.dm.store_line_clipped(out, y);

        // The next pass continues from lane 7 of this one.
        VectorLanes::resample_next(v, pos);
        stored = false;

        count -= 16;
        out += 16;
        if (count <= 0) {
            break;
        }
    }
    store_addresses(t, pos);
    positions = pos;
}

void baseline_passes(Task& t, const ResampleVectors& v, ResamplePositions& pos, uint32_t out, int32_t count) {
    vector_passes(t, v, pos, out, count);
}
#if PHC_AVX2_PATHS
// The same passes compiled for AVX2 (the portable form on a processor that has it).
__attribute__((target("avx2"))) void baseline_passes_in_avx2(Task& t, const ResampleVectors& v, ResamplePositions& pos,
                                                             uint32_t out, int32_t count) {
    vector_passes(t, v, pos, out, count);
}
#endif

#if PHC_AVX2_PATHS
// ---- The AVX2 passes: positions in registers, gathers from DMEM in place ----

// Byte controls that take a lane's four halfwords out of the 16 host bytes
// from the word holding its first one, in the order x1 x0 x3 x2 (the pairs the
// sums add, each as a word holds it): for an address that is a multiple of 4,
// and for one 2 past it. Entry e serves a register's low half by its bit 0 and
// its high half by its bit 1.
#define PHC_GATHER_EVEN 0, 1, 2, 3, 4, 5, 6, 7, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80
#define PHC_GATHER_ODD 6, 7, 0, 1, 10, 11, 4, 5, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80
alignas(32) constexpr uint8_t kGatherControls[4 * 32] = {PHC_GATHER_EVEN, PHC_GATHER_EVEN, PHC_GATHER_ODD,
                                                         PHC_GATHER_EVEN, PHC_GATHER_EVEN, PHC_GATHER_ODD,
                                                         PHC_GATHER_ODD,  PHC_GATHER_ODD};
#undef PHC_GATHER_EVEN
#undef PHC_GATHER_ODD

// One pass's gathers as the position loop leaves them for the pass loop, in
// the layout [in0-3 row0-3 | in4-7 row4-7] that packing the two address
// vectors gives.
struct Avx2Gathers {
    alignas(32) uint16_t word[16];     // the host offset of the word holding the lane's first halfword
    alignas(32) uint16_t control[16];  // kGatherControls offsets for lane pairs (k, k + 2), at k = 0, 1, 4, 5
    alignas(32) uint16_t address[16];  // the addresses as the reference stores them
    bool fit;                          // every gather reads inside DMEM, clear of the scratch, at even addresses
    bool rows_whole;                   // every row starts a word: its halfwords are as the sums take them
};

// The command's constant terms for the next positions, in 32-bit lanes.
struct Avx2Steps {
    __m256i c;                          // C, signed
    __m256i a_pitch_low, a_pitch_high;  // A s*u P, split at bit 16
    __m256i c_e0_low, c_e0_high;        // C u*s E[0], split at bit 16
    __m256i c_base;                     // C u*s B
    __m256i input_saturated;            // the input address where C u*s B + W u*s E[2] leaves 32 bits
    __m256i c_row_base;                 // C u*s 0x00C0
    __m256i e2, e4;
};

PHC_AVX2 void avx2_steps(const ResampleVectors& v, Avx2Steps& k) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    const __m256i uc = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.c)));
    const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.a)));
    k.c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.c)));
    const __m256i a_pitch = _mm256_mullo_epi32(a, _mm256_set1_epi32(v.pitch));
    k.a_pitch_low = _mm256_and_si256(a_pitch, mask);
    k.a_pitch_high = _mm256_srai_epi32(a_pitch, 16);
    const __m256i c_e0 = _mm256_mullo_epi32(uc, _mm256_set1_epi32(v.e[0]));
    k.c_e0_low = _mm256_and_si256(c_e0, mask);
    k.c_e0_high = _mm256_srai_epi32(c_e0, 16);
    k.c_base = _mm256_mullo_epi32(uc, _mm256_set1_epi32(static_cast<int16_t>(v.base)));
    // Past 32 bits the sum has the sign its two terms share.
    k.input_saturated = _mm256_andnot_si256(_mm256_srai_epi32(k.c_base, 31), mask);
    k.c_row_base = _mm256_mullo_epi32(uc, _mm256_set1_epi32(static_cast<int32_t>(kRowBase)));
    k.e2 = _mm256_set1_epi32(v.e[2]);
    k.e4 = _mm256_set1_epi32(v.e[4]);
}

PHC_AVX2 __m256i avx2_clamp16(__m256i x) {
    return _mm256_max_epi32(_mm256_min_epi32(x, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
}

// The positions and addresses from the accumulator before E[0] is added (its
// bits 16 and up, its low half with a carry not yet taken), as the lanes
// settle them: the integer part saturated, the phase the low half saturated.
// The row address's sum stays far inside 32 bits (a 6-bit row times E[4] plus
// C times 0xC0), so it is its low half.
PHC_AVX2 void avx2_settle(const Avx2Steps& k, __m256i high, __m256i low, __m256i& whole, __m256i& phase, __m256i& input,
                          __m256i& row) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    high = _mm256_add_epi32(high, _mm256_srli_epi32(low, 16));
    whole = avx2_clamp16(high);
    const __m256i low_e0 = _mm256_add_epi32(_mm256_and_si256(low, mask), k.c_e0_low);
    const __m256i high_e0 = _mm256_add_epi32(_mm256_add_epi32(high, k.c_e0_high), _mm256_srli_epi32(low_e0, 16));
    const __m256i high_clamped = avx2_clamp16(high_e0);
    const __m256i saturated = _mm256_and_si256(_mm256_cmpgt_epi32(high_clamped, _mm256_setzero_si256()), mask);
    phase = _mm256_blendv_epi8(saturated, _mm256_and_si256(low_e0, mask), _mm256_cmpeq_epi32(high_clamped, high_e0));
    const __m256i by_e2 = _mm256_mullo_epi32(_mm256_and_si256(whole, mask), k.e2);
    const __m256i sum = _mm256_add_epi32(k.c_base, by_e2);
    const __m256i overflow =
        _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(k.c_base, sum), _mm256_xor_si256(by_e2, sum)), 31);
    input = _mm256_blendv_epi8(_mm256_and_si256(sum, mask), k.input_saturated, overflow);
    row =
        _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(phase, 10), k.e4), k.c_row_base), mask);
}

// The first positions of a command from the saved phase, as resample_first.
PHC_AVX2 void avx2_first(const Avx2Steps& k, const ResampleVectors& v, uint16_t frac, __m256i& whole, __m256i& phase,
                         __m256i& input, __m256i& row) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    const __m256i by_frac = _mm256_mullo_epi32(k.c, _mm256_set1_epi32(frac));
    const __m256i by_pitch = _mm256_mullo_epi32(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.d))), _mm256_set1_epi32(v.pitch));
    const __m256i low = _mm256_add_epi32(_mm256_and_si256(by_frac, mask), _mm256_and_si256(by_pitch, mask));
    avx2_settle(k, _mm256_add_epi32(_mm256_srai_epi32(by_frac, 16), _mm256_srai_epi32(by_pitch, 16)), low, whole, phase,
                input, row);
}

// The positions of the next pass from lane 7 of these, as resample_next.
PHC_AVX2 void avx2_advance(const Avx2Steps& k, __m256i& whole, __m256i& phase, __m256i& input, __m256i& row) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF), seven = _mm256_set1_epi32(7);
    const __m256i by_phase = _mm256_mullo_epi32(k.c, _mm256_permutevar8x32_epi32(phase, seven));
    const __m256i by_whole = _mm256_mullo_epi32(k.c, _mm256_permutevar8x32_epi32(whole, seven));
    const __m256i low = _mm256_add_epi32(_mm256_and_si256(by_phase, mask), k.a_pitch_low);
    const __m256i high = _mm256_add_epi32(_mm256_add_epi32(by_whole, _mm256_srai_epi32(by_phase, 16)), k.a_pitch_high);
    avx2_settle(k, high, low, whole, phase, input, row);
}

// What a pass at these addresses gathers.
PHC_AVX2 void avx2_record(__m256i input, __m256i row, Avx2Gathers& g) {
    const __m256i addresses = _mm256_packus_epi32(input, row);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g.address), addresses);
    const __m256i a = _mm256_and_si256(addresses, _mm256_set1_epi16(static_cast<int16_t>(kDmemMask)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(g.word), _mm256_and_si256(a, _mm256_set1_epi16(0xFFC)));
    const __m256i odd = _mm256_and_si256(a, _mm256_set1_epi16(2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(g.control),
                       _mm256_add_epi16(_mm256_slli_epi16(odd, 4), _mm256_slli_epi16(_mm256_srli_si256(odd, 4), 5)));
    // Even, the 16 bytes from the first word inside DMEM, clear of the scratch.
    __m256i bad =
        _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi16(1)), _mm256_cmpgt_epi16(a, _mm256_set1_epi16(0xFF3)));
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_cmpgt_epi16(a, _mm256_set1_epi16(kInputAddresses - 8)),
                                                _mm256_cmpgt_epi16(_mm256_set1_epi16(kStateAddress), a)));
    g.fit = _mm256_testz_si256(bad, bad) != 0;
    const __m256i rows = _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    g.rows_whole = _mm256_testz_si256(odd, rows) != 0;
}

// Lanes k and k + 2 of a gather (the low and the high half), their halfwords
// in the register's low 8 bytes of each half.
PHC_AVX2 __m256i avx2_two_lanes(const uint8_t* m, uint32_t low, uint32_t high, uint32_t control) {
    const __m256i x =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + low))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + high)), 1);
    return _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kGatherControls + control)));
}

// The four halfwords of lanes [0 1 | 2 3] (first) and [4 5 | 6 7] (second),
// from the input (at = 0) or the row gathers (at = 4).
PHC_AVX2 void avx2_gather(const uint8_t* m, const Avx2Gathers& g, int at, __m256i& first, __m256i& second) {
    const uint16_t* w = g.word + at;
    const uint16_t* c = g.control + at;
    first = _mm256_unpacklo_epi64(avx2_two_lanes(m, w[0], w[2], c[0]), avx2_two_lanes(m, w[1], w[3], c[1]));
    second = _mm256_unpacklo_epi64(avx2_two_lanes(m, w[8], w[10], c[8]), avx2_two_lanes(m, w[9], w[11], c[9]));
}

// The same for rows that each start a word: the 8 bytes there as they are.
PHC_AVX2 __m128i avx2_two_rows(const uint8_t* m, uint32_t low, uint32_t high) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + low));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(m + high)));
}
PHC_AVX2 void avx2_gather_rows(const uint8_t* m, const Avx2Gathers& g, __m256i& first, __m256i& second) {
    const uint16_t* w = g.word + 4;
    first = _mm256_set_m128i(avx2_two_rows(m, w[2], w[3]), avx2_two_rows(m, w[0], w[1]));
    second = _mm256_set_m128i(avx2_two_rows(m, w[10], w[11]), avx2_two_rows(m, w[8], w[9]));
}

// The lane-selection vectors, for the two ways of summing them.
struct Avx2Select {
    __m128i g[4];
    const uint16_t (*wide)[8];
};

// One term of the output assembly in 32-bit lanes: G_J[k] times o[(k & 4) + J],
// split into the low halves and the rest.
template <int J>
PHC_AVX2 void avx2_select_wide(__m128i o, const uint16_t g[8], __m256i& low, __m256i& high) {
    const __m128i oj = _mm_shufflehi_epi16(_mm_shufflelo_epi16(o, 0x55 * J), 0x55 * J);
    const __m256i product = _mm256_mullo_epi32(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g))), _mm256_cvtepi16_epi32(oj));
    low = _mm256_add_epi32(low, _mm256_and_si256(product, _mm256_set1_epi32(0xFFFF)));
    high = _mm256_add_epi32(high, _mm256_srai_epi32(product, 16));
}

// One pass: the products, the two pairwise sums as saturating horizontal
// adds, then the output assembly. Narrow: every lane's selection weights sum
// to at most 65536, so the 48-bit sum never leaves 32 bits and its low half is
// the sum of the products' low halves.
template <bool kNarrow>
PHC_AVX2 __m128i avx2_pass(__m256i s0, __m256i s1, __m256i t0, __m256i t1, const Avx2Select& select) {
    const __m256i pairs = _mm256_hadds_epi16(avx2_fmul(s0, t0), avx2_fmul(s1, t1));  // 0 1 4 5 | 2 3 6 7
    const __m256i sums = _mm256_hadds_epi16(pairs, pairs);
    const __m128i o = _mm_unpacklo_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    if constexpr (kNarrow) {
        // o[J] for lanes 0-3, o[4 + J] for lanes 4-7.
        const __m128i o0 = _mm_shuffle_epi8(o, _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9));
        const __m128i o1 = _mm_shuffle_epi8(o, _mm_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11));
        const __m128i o2 = _mm_shuffle_epi8(o, _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12, 13, 12, 13));
        const __m128i o3 = _mm_shuffle_epi8(o, _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
        return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(o0, select.g[0]), _mm_mullo_epi16(o1, select.g[1])),
                             _mm_add_epi16(_mm_mullo_epi16(o2, select.g[2]), _mm_mullo_epi16(o3, select.g[3])));
    } else {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        avx2_select_wide<0>(o, select.wide[0], low, high);
        avx2_select_wide<1>(o, select.wide[1], low, high);
        avx2_select_wide<2>(o, select.wide[2], low, high);
        avx2_select_wide<3>(o, select.wide[3], low, high);
        const __m256i r = avx2_acc_lo(_mm256_add_epi32(high, _mm256_srli_epi32(low, 16)), low);
        return _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    }
}

// A pass whose gathers do not fit: its addresses into DMEM (the reference's
// state at that point), then the gathers from DMEM itself.
void avx2_pass_from_dmem(Task& t, const Avx2Gathers& g, const ResampleVectors& v, int16_t y[8]) {
    ResamplePositions pos;
    for (int k = 0; k < 8; ++k) {
        pos.input[k] = g.address[8 * (k >> 2) + (k & 3)];
        pos.row[k] = g.address[8 * (k >> 2) + 4 + (k & 3)];
    }
    store_addresses(t, pos);
    ResamplePass pass;
    std::memcpy(pass.select, v.g, sizeof pass.select);
    gather_from_dmem(t, pos, pass);
    VectorLanes::resample_pass(pass, y);
}

// The passes of a command in AVX2, a few at a time: the positions of the
// batch's passes first (they depend on nothing in DMEM, and their chain runs
// alongside the last batch's passes), then the passes, each gathering from
// DMEM after the stores before it. Four a batch measured fastest.
template <bool kNarrow>
PHC_AVX2 void avx2_passes_of(Task& t, const ResampleVectors& v, uint16_t frac, ResamplePositions& pos, uint32_t out,
                             int32_t count) {
    constexpr int kBatch = 4;
    uint8_t* m = t.dm.bytes();
    Avx2Steps steps;
    avx2_steps(v, steps);
    Avx2Select select;
    for (int j = 0; j < 4; ++j) {
        select.g[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.g[j]));
    }
    select.wide = v.g;
    // The first addresses need not reach DMEM before the passes: only a
    // gather from DMEM reads them, and one stores its own addresses first.
    __m256i whole, phase, input, row;
    avx2_first(steps, v, frac, whole, phase, input, row);
    int32_t passes = count <= 0 ? 1 : (count + 15) / 16;
    Avx2Gathers batch[kBatch];
    while (passes > 0) {
        const int n = passes < kBatch ? passes : kBatch;
        for (int i = 0; i < n; ++i) {
            avx2_record(input, row, batch[i]);
            avx2_advance(steps, whole, phase, input, row);
        }
        for (int i = 0; i < n; ++i) {
            const Avx2Gathers& g = batch[i];
            __m128i y;
            if (g.fit) {
                __m256i s0, s1, t0, t1;
                avx2_gather(m, g, 0, s0, s1);
                if (g.rows_whole) {
                    avx2_gather_rows(m, g, t0, t1);
                } else {
                    avx2_gather(m, g, 4, t0, t1);
                }
                y = avx2_pass<kNarrow>(s0, s1, t0, t1, select);
            } else {
                alignas(16) int16_t lanes[8];
                avx2_pass_from_dmem(t, g, v, lanes);
                y = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
            }
            if ((out & 15) == 0) {
                avx2_store_line(m, out, y);
            } else {
                alignas(16) int16_t lanes[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), y);
                t.dm.store_line_clipped(out, lanes);
            }
            out += 16;
        }
        passes -= n;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos.whole),
                     _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos.phase),
                     _mm_packus_epi32(_mm256_castsi256_si128(phase), _mm256_extracti128_si256(phase, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos.input),
                     _mm_packus_epi32(_mm256_castsi256_si128(input), _mm256_extracti128_si256(input, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos.row),
                     _mm_packus_epi32(_mm256_castsi256_si128(row), _mm256_extracti128_si256(row, 1)));
    store_addresses(t, pos);
}

// The first positions and the passes of a command in AVX2.
__attribute__((target("avx2"), flatten)) void avx2_passes(Task& t, const ResampleVectors& v, uint16_t frac,
                                                          ResamplePositions& pos, uint32_t out, int32_t count) {
    bool narrow = true;
    for (int k = 0; k < 8; ++k) {
        narrow &= uint32_t{v.g[0][k]} + v.g[1][k] + v.g[2][k] + v.g[3][k] <= 65536;
    }
    if (narrow) {
        avx2_passes_of<true>(t, v, frac, pos, out, count);
    } else {
        avx2_passes_of<false>(t, v, frac, pos, out, count);
    }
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
    const uint16_t frac = t.dm.u16(kState + 8);
#if PHC_AVX2_PATHS
    if (std::is_same_v<L, VectorLanes> && t.avx2) {
        avx2_passes(t, v, frac, pos, out, count);
    } else
#endif
    {
        L::resample_first(v, frac, pos);
        store_addresses(t, pos);
        run_passes<L>(t, v, pos, out, count);
    }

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
