#pragma once
// Inside the audio microcode: the DMEM view, the task's frame state, the
// fixed-point helpers and the sample kernels in their two forms (vectorised
// lanes and the sample-by-sample reference). Commands are templates over the
// kernel form, instantiated for both; the vector form of the ADPCM, resample
// and envelope commands also runs its whole loop in AVX2 when the processor
// has it.

#include <cstdint>
#include <cstring>

#include "game/rsp/AudioMicrocode.h"
#include "librelux/include/librelux/rsp.h"

// The hottest command loops also have an AVX2 form, taken when the processor
// has it; the vector lanes' portable form serves everywhere else. Both
// compilers build it.
#if defined(__x86_64__)
#include <immintrin.h>
#define PHC_AVX2_PATHS 1
#else
#define PHC_AVX2_PATHS 0
#endif

namespace game::rsp {

inline constexpr uint32_t kDmemMask = 0xFFF;

// DMEM as the microcode sees it: big-endian, addresses taken modulo 4096,
// stored as host-order 32-bit words (byte A at A ^ 3, halfword at A ^ 2).
class Dmem {
public:
    explicit Dmem(uint8_t* bytes) : m_(bytes) {}

    uint8_t u8(uint32_t a) const { return m_[(a & kDmemMask) ^ 3]; }
    void set_u8(uint32_t a, uint8_t v) { m_[(a & kDmemMask) ^ 3] = v; }

    uint16_t u16(uint32_t a) const {
        a &= kDmemMask;
        if ((a & 1) == 0) {
            uint16_t v;
            std::memcpy(&v, m_ + (a ^ 2), 2);
            return v;
        }
        return static_cast<uint16_t>((u8(a) << 8) | u8(a + 1));
    }
    int16_t s16(uint32_t a) const { return static_cast<int16_t>(u16(a)); }
    // Four halfwords from a + 2j (a gather's four taps): three words and shifts
    // when a is even and the words lie inside DMEM, else byte by byte.
    void load4(uint32_t a, int16_t out[4]) const {
        a &= kDmemMask;
        const uint32_t start = a & ~3u;
        if ((a & 1) == 0 && start + 12 <= 0x1000) {
            uint32_t w[3];
            std::memcpy(w, m_ + start, 12);
            const auto rot = [](uint32_t x) { return static_cast<uint64_t>((x << 16) | (x >> 16)); };
            const uint64_t odd = (a >> 1) & 1;
            const uint64_t low = rot(w[0]) | (rot(w[1]) << 32);
            const uint64_t v = (low >> (16 * odd)) | ((rot(w[2]) << 48) & (0 - odd));
            std::memcpy(out, &v, 8);
            return;
        }
        for (uint32_t j = 0; j < 4; ++j) {
            out[j] = s16_any(a + 2 * j);
        }
    }
    // The same halfword from its two bytes, without a branch on alignment (gathers).
    int16_t s16_any(uint32_t a) const {
        return static_cast<int16_t>((m_[(a & kDmemMask) ^ 3] << 8) | m_[((a + 1) & kDmemMask) ^ 3]);
    }
    void set_u16(uint32_t a, uint16_t v) {
        a &= kDmemMask;
        if ((a & 1) == 0) {
            std::memcpy(m_ + (a ^ 2), &v, 2);
            return;
        }
        set_u8(a, static_cast<uint8_t>(v >> 8));
        set_u8(a + 1, static_cast<uint8_t>(v));
    }
    uint32_t u32(uint32_t a) const { return (static_cast<uint32_t>(u16(a)) << 16) | u16(a + 2); }
    void set_u32(uint32_t a, uint32_t v) {
        set_u16(a, static_cast<uint16_t>(v >> 16));
        set_u16(a + 2, static_cast<uint16_t>(v));
    }

    // Eight halfwords from a + 2k (lane 0 at the lowest address).
    __attribute__((always_inline)) void load_line(uint32_t a, int16_t out[8]) const {
        a &= kDmemMask;
        if ((a & 15) == 0) {
            // Host-order words hold their two halfwords swapped: one rotation
            // per word, which the compiler does four words at a time.
            uint32_t words[4];
            std::memcpy(words, m_ + a, 16);
            for (uint32_t& w : words) {
                w = (w << 16) | (w >> 16);
            }
            std::memcpy(out, words, 16);
            return;
        }
        for (int k = 0; k < 8; ++k) {
            out[k] = s16(a + 2 * k);
        }
    }
    // Sixteen bytes at a, lane 0 first.
    __attribute__((always_inline)) void store_line(uint32_t a, const int16_t in[8]) {
        a &= kDmemMask;
        if ((a & 15) == 0) {
            uint32_t words[4];
            std::memcpy(words, in, 16);
            for (uint32_t& w : words) {
                w = (w << 16) | (w >> 16);
            }
            std::memcpy(m_ + a, words, 16);
            return;
        }
        for (int k = 0; k < 8; ++k) {
            set_u16(a + 2 * k, static_cast<uint16_t>(in[k]));
        }
    }
    // A 16-byte line store that stops at the end of a's 16-byte block.
    void store_line_clipped(uint32_t a, const int16_t in[8]) {
        if ((a & 15) == 0) {
            store_line(a, in);
            return;
        }
        const uint32_t n = 16 - (a & 15);
        for (uint32_t b = 0; b < n; ++b) {
            const uint16_t lane = static_cast<uint16_t>(in[b >> 1]);
            set_u8(a + b, static_cast<uint8_t>((b & 1) ? lane : lane >> 8));
        }
    }
    // A 16-byte line load that stops at the end of a's 16-byte block: the
    // register's later bytes keep their values.
    void load_line_clipped(uint32_t a, int16_t reg[8]) const {
        const uint32_t n = 16 - (a & 15);
        for (uint32_t b = 0; b < n; ++b) {
            uint16_t lane = static_cast<uint16_t>(reg[b >> 1]);
            lane = (b & 1) ? static_cast<uint16_t>((lane & 0xFF00) | u8(a + b))
                           : static_cast<uint16_t>((lane & 0x00FF) | (u8(a + b) << 8));
            reg[b >> 1] = static_cast<int16_t>(lane);
        }
    }
    // n bytes from src to dst, each address modulo 4096, read whole before written.
    void copy_block(uint32_t dst, uint32_t src, uint32_t n) {
        uint8_t block[16];
        for (uint32_t b = 0; b < n; ++b) {
            block[b] = u8(src + b);
        }
        for (uint32_t b = 0; b < n; ++b) {
            set_u8(dst + b, block[b]);
        }
    }

    uint8_t* bytes() { return m_; }

private:
    uint8_t* m_;
};

// The buffer-state block at 0x360.
namespace bs {
inline constexpr uint32_t kIn = 0x360;
inline constexpr uint32_t kOut = 0x362;
inline constexpr uint32_t kCount = 0x364;
inline constexpr uint32_t kVolumeLeft = 0x366;
inline constexpr uint32_t kVolumeRight = 0x368;
inline constexpr uint32_t kAuxDryRight = 0x36A;
inline constexpr uint32_t kAuxWetLeft = 0x36C;
inline constexpr uint32_t kAuxWetRight = 0x36E;
inline constexpr uint32_t kLoopAddress = 0x370;  // also the left target and its rate
inline constexpr uint32_t kLeftTarget = 0x370;
inline constexpr uint32_t kLeftRate = 0x372;
inline constexpr uint32_t kRightTarget = 0x376;
inline constexpr uint32_t kRightRate = 0x378;
inline constexpr uint32_t kDryAmount = 0x37C;
inline constexpr uint32_t kWetAmount = 0x37E;
}  // namespace bs

// One task's frame state, local to the call.
struct Task {
    uint8_t* rdram;
    Dmem dm;
    // The two registers the interleave command loads; their lanes past a
    // clipped load keep the previous values, zero at entry.
    int16_t interleave_left[8];
    int16_t interleave_right[8];
    // The vector commands take their AVX2 forms.
    bool avx2;

    // w1 (or any word) resolved through the segment table.
    uint32_t segmented(uint32_t address) const {
        return dm.u32(dmem_map::kSegments + 4 * (address >> 24)) + (address & 0xFFFFFF);
    }
    bool to_dmem(uint32_t dmem_addr, uint32_t dram_addr, uint32_t length_minus_one) {
        return RSP::dma_rdram_to_dmem(rdram, dmem_addr, dram_addr, length_minus_one);
    }
    bool to_rdram(uint32_t dmem_addr, uint32_t dram_addr, uint32_t length_minus_one) {
        return RSP::dma_dmem_to_rdram(rdram, dmem_addr, dram_addr, length_minus_one);
    }
};

// ---- Fixed-point helpers (exact products, arithmetic shifts) ----

constexpr int16_t clamp16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// The accumulator's high half, saturated.
constexpr int16_t acc_hi(int64_t x) { return clamp16(x >> 16); }
// The accumulator's low half: saturated when the value leaves 32 bits.
constexpr uint16_t acc_lo(int64_t x) {
    if (x < INT32_MIN) {
        return 0;
    }
    if (x > INT32_MAX) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>(x);
}

// The accumulator of a sum of exact 32-bit products, kept as its bits 16 and up
// (`high`, 32 bits suffice for every sum here) and its low half: the same
// hi() and lo() as the 48-bit accumulator, in 32-bit lanes.
struct Acc32 {
    int32_t high;
    uint32_t low;
};
inline Acc32 acc_sum(int32_t a, int32_t b, int32_t c = 0, int32_t high_extra = 0) {
    const uint32_t low =
        (static_cast<uint32_t>(a) & 0xFFFF) + (static_cast<uint32_t>(b) & 0xFFFF) + (static_cast<uint32_t>(c) & 0xFFFF);
    return {high_extra + (a >> 16) + (b >> 16) + (c >> 16) + static_cast<int32_t>(low >> 16), low & 0xFFFF};
}
inline Acc32 acc_add(Acc32 x, int32_t c) {
    const uint32_t low = x.low + (static_cast<uint32_t>(c) & 0xFFFF);
    return {x.high + (c >> 16) + static_cast<int32_t>(low >> 16), low & 0xFFFF};
}
inline int16_t acc32_hi(Acc32 x) {
    return static_cast<int16_t>(x.high < -32768 ? -32768 : (x.high > 32767 ? 32767 : x.high));
}
inline uint16_t acc32_lo(Acc32 x) {
    return static_cast<uint16_t>(x.high < -32768 ? 0 : (x.high > 32767 ? 0xFFFF : x.low));
}

// ---- The sample kernels ----

// What one ADPCM frame needs: header, code words, the predictor's two rows,
// the previous two outputs and the data segment's constants.
struct AdpcmFrame {
    uint8_t header;
    uint16_t words[4];
    int16_t book1[8];
    int16_t book2[8];
    int16_t history6, history7;
    int16_t output_scale;     // K[4]
    int16_t residual_weight;  // K[5]
    uint16_t masks[4];
    int16_t multipliers[4];
};

// The resample command's data-segment vectors and the base of its input.
struct ResampleVectors {
    int16_t a[8], c[8], d[8], e[8];
    uint16_t g[4][8];
    uint16_t base;  // the input start minus 8 bytes
    uint16_t pitch;
};

// Per-lane resample positions: saturated integer part and phase, with the
// input and coefficient-row addresses they select.
struct ResamplePositions {
    int16_t whole[8];
    uint16_t phase[8];
    uint16_t input[8];
    uint16_t row[8];
};

// One envelope channel's ramp: lane volumes V = H * 65536 + L, rate, target.
struct EnvelopeRamp {
    int16_t high[8];
    uint16_t low[8];
    int16_t rate_high;
    uint16_t rate_low;
    int16_t target;
};

// One resample pass: four samples and four coefficients per lane (tap-major, so
// that each tap is one vector), and the
// lane-selection vectors G0..G3.
struct ResamplePass {
    int16_t samples[4][8];  // tap j of lane k at [j][k]
    int16_t taps[4][8];
    uint16_t select[4][8];
};

// One envelope block: the input, the gains' lane volumes, the amounts and the
// four output lines (updated in place).
struct EnvelopeBlock {
    int16_t input[8];
    int16_t volume_left[8];
    int16_t volume_right[8];
    int16_t dry, wet, k6;
    int16_t dry_left[8], dry_right[8], wet_left[8], wet_right[8];
};

// One pole-filter block.
struct PoleBlock {
    int16_t input[8];
    int16_t h1[8], h2[8], h2_scaled[8];
    int16_t gain;
    int16_t y6, y7;
};

// The vector lanes in the two forms a processor may run, each compiled from
// one body (PHC_LANE_FORMS): for AVX2 and for the x86-64 baseline (SSE2).
// Which form runs is chosen by the code itself, once, at the first call of
// lane_forms() (the first task), and every VectorLanes call goes through that
// table. Not by IFUNC resolvers: the dynamic loader runs those while it
// relocates the module, before everything their code calls is bound (a
// sanitizer's runtime, in an instrumented build).
struct LaneForms {
    void (*adpcm_frame)(const AdpcmFrame& f, int16_t out[16]);
    void (*resample_first)(const ResampleVectors& v, uint16_t frac, ResamplePositions& p);
    void (*resample_next)(const ResampleVectors& v, ResamplePositions& p);
    void (*envelope_step)(EnvelopeRamp& r);
    void (*resample_pass)(const ResamplePass& p, int16_t out[8]);
    void (*envelope_mix)(EnvelopeBlock& b);
    void (*mix)(int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6);
    void (*pole_block)(const PoleBlock& b, int16_t out[8]);
    bool avx2;  // the AVX2 form
};

// The forms this processor runs: the AVX2 ones where it has AVX2. Chosen at
// the first call, on any thread (a function-local static).
const LaneForms& choose_lane_forms();
inline const LaneForms& lane_forms() {
    static const LaneForms& forms = choose_lane_forms();
    return forms;
}
// Each form by itself (tests compare both with the reference); the AVX2 table
// exists only where the build has AVX2 paths, and runs only on a processor
// that has AVX2.
const LaneForms& baseline_lane_forms();
#if PHC_AVX2_PATHS
const LaneForms& avx2_lane_forms();
#endif
bool processor_has_avx2();

// The two forms of a lane function `name` whose body is the always-inline
// `name##_lanes`: baseline_forms::name and (with AVX2 paths) avx2_forms::name.
#if PHC_AVX2_PATHS
#define PHC_AVX2_FORM(name, params, args) \
    __attribute__((target("avx2"))) void avx2_forms::name params { name##_lanes args; }
#else
#define PHC_AVX2_FORM(name, params, args)
#endif
#define PHC_LANE_FORMS(name, params, args)                  \
    void baseline_forms::name params { name##_lanes args; } \
    PHC_AVX2_FORM(name, params, args)

// The functions behind the tables.
#define PHC_LANE_FUNCTIONS                                                              \
    void adpcm_frame(const AdpcmFrame& f, int16_t out[16]);                             \
    void resample_first(const ResampleVectors& v, uint16_t frac, ResamplePositions& p); \
    void resample_next(const ResampleVectors& v, ResamplePositions& p);                 \
    void envelope_step(EnvelopeRamp& r);                                                \
    void resample_pass(const ResamplePass& p, int16_t out[8]);                          \
    void envelope_mix(EnvelopeBlock& b);                                                \
    void mix(int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6);           \
    void pole_block(const PoleBlock& b, int16_t out[8]);
namespace baseline_forms {
PHC_LANE_FUNCTIONS
}
namespace avx2_forms {
PHC_LANE_FUNCTIONS
}
#undef PHC_LANE_FUNCTIONS

struct VectorLanes {
    static void adpcm_frame(const AdpcmFrame& f, int16_t out[16]) { lane_forms().adpcm_frame(f, out); }
    // The first positions of a command from the saved phase, the next ones
    // from lane 7 of the current pass, each with its addresses.
    static void resample_first(const ResampleVectors& v, uint16_t frac, ResamplePositions& p) {
        lane_forms().resample_first(v, frac, p);
    }
    static void resample_next(const ResampleVectors& v, ResamplePositions& p) { lane_forms().resample_next(v, p); }
    // One block's rate multiply, then the target limit.
    static void envelope_step(EnvelopeRamp& r) { lane_forms().envelope_step(r); }
    static void resample_pass(const ResamplePass& p, int16_t out[8]) { lane_forms().resample_pass(p, out); }
    static void envelope_mix(EnvelopeBlock& b) { lane_forms().envelope_mix(b); }
    static void mix(int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6) {
        lane_forms().mix(dst, src, gain, k6);
    }
    static void pole_block(const PoleBlock& b, int16_t out[8]) { lane_forms().pole_block(b, out); }
};

struct ScalarLanes {
    static void adpcm_frame(const AdpcmFrame& f, int16_t out[16]);
    static void resample_first(const ResampleVectors& v, uint16_t frac, ResamplePositions& p);
    static void resample_next(const ResampleVectors& v, ResamplePositions& p);
    static void envelope_step(EnvelopeRamp& r);
    static void resample_pass(const ResamplePass& p, int16_t out[8]);
    static void envelope_mix(EnvelopeBlock& b);
    static void mix(int16_t dst[8], const int16_t src[8], int16_t gain, int16_t k6);
    static void pole_block(const PoleBlock& b, int16_t out[8]);
};

#if PHC_AVX2_PATHS
// ---- The AVX2 forms' shared pieces (inlined into the AVX2 command loops) ----

#define PHC_AVX2 __attribute__((target("avx2"))) inline

// DMEM's host array holds each word's two halfwords swapped: one byte shuffle
// turns a line (or two) between that order and lane order, either way.
PHC_AVX2 __m128i avx2_swap_halves(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
PHC_AVX2 __m256i avx2_swap_halves(__m256i x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6,
                                                   7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}

// A 16-byte line of DMEM at a 16-byte aligned DMEM address, lane 0 first,
// read and written in place. The host array may have any alignment (the
// engine's and the fallback DMEM do not promise 16).
PHC_AVX2 __m128i avx2_load_line(const uint8_t* m, uint32_t a) {
    return avx2_swap_halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + (a & kDmemMask))));
}
PHC_AVX2 void avx2_store_line(uint8_t* m, uint32_t a, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + (a & kDmemMask)), avx2_swap_halves(v));
}

// fmul on sixteen lanes: the rounding high product. Its one overflow
// (-32768 squared) is the only product that comes out as -32768, and turns
// into 32767.
PHC_AVX2 __m256i avx2_fmul(__m256i a, __m256i b) {
    const __m256i r = _mm256_mulhrs_epi16(a, b);
    return _mm256_xor_si256(r, _mm256_cmpeq_epi16(r, _mm256_set1_epi16(-32768)));
}

// A lower-triangular band of eight lanes, lane n taking q[n - j] times input
// j for j <= n (the ADPCM predictor's and the pole filter's): its columns j
// are q moved down j lanes, and column pair (2p, 2p + 1), one multiply-add's
// worth, is pair 0 moved down 2p lanes.
PHC_AVX2 void avx2_band_pairs(__m128i q, __m256i pairs[4]) {
    const __m128i q1 = _mm_slli_si128(q, 2);
    pairs[0] = _mm256_set_m128i(_mm_unpackhi_epi16(q, q1), _mm_unpacklo_epi16(q, q1));
    pairs[1] = _mm256_blend_epi32(_mm256_permute4x64_epi64(pairs[0], 0x90), _mm256_setzero_si256(), 0x03);
    pairs[2] = _mm256_permute2x128_si256(pairs[0], pairs[0], 0x08);
    pairs[3] = _mm256_permute2x128_si256(pairs[1], pairs[1], 0x08);
}

// The band's eight 32-bit sums (wrapping as the accumulator's low 32 bits
// do) for the inputs in the 32-bit lanes `first` to `first + 3` of x, each
// lane a pair of inputs.
PHC_AVX2 __m256i avx2_band_sums(const __m256i pairs[4], __m256i x, int first) {
    const __m256i s0 = _mm256_madd_epi16(pairs[0], _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(first)));
    const __m256i s1 = _mm256_madd_epi16(pairs[1], _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(first + 1)));
    const __m256i s2 = _mm256_madd_epi16(pairs[2], _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(first + 2)));
    const __m256i s3 = _mm256_madd_epi16(pairs[3], _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(first + 3)));
    return _mm256_add_epi32(_mm256_add_epi32(s0, s1), _mm256_add_epi32(s2, s3));
}

// The accumulator's high half, saturated, and its low half, in 32-bit lanes
// (as acc32_hi and acc32_lo); `low` may carry bits above 16.
PHC_AVX2 __m256i avx2_acc_hi(__m256i high) {
    return _mm256_max_epi32(_mm256_min_epi32(high, _mm256_set1_epi32(32767)), _mm256_set1_epi32(-32768));
}
PHC_AVX2 __m256i avx2_acc_lo(__m256i high, __m256i low) {
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), high);
    const __m256i above = _mm256_cmpgt_epi32(high, _mm256_set1_epi32(32767));
    return _mm256_or_si256(_mm256_andnot_si256(below, _mm256_and_si256(low, mask)), _mm256_and_si256(above, mask));
}
#endif

// ---- Commands: false when a transfer left DMEM (the task then ends) ----

bool cmd_clear_buffer(Task& t, uint32_t w0, uint32_t w1);
bool cmd_load_buffer(Task& t, uint32_t w0, uint32_t w1);
bool cmd_save_buffer(Task& t, uint32_t w0, uint32_t w1);
bool cmd_dmem_move(Task& t, uint32_t w0, uint32_t w1);
bool cmd_segment(Task& t, uint32_t w0, uint32_t w1);
bool cmd_set_buffer(Task& t, uint32_t w0, uint32_t w1);
bool cmd_set_loop(Task& t, uint32_t w0, uint32_t w1);
bool cmd_load_codebook(Task& t, uint32_t w0, uint32_t w1);
bool cmd_set_volume(Task& t, uint32_t w0, uint32_t w1);
bool cmd_interleave(Task& t, uint32_t w0, uint32_t w1);
template <class L>
bool cmd_adpcm_decode(Task& t, uint32_t w0, uint32_t w1);
template <class L>
bool cmd_resample(Task& t, uint32_t w0, uint32_t w1);
template <class L>
bool cmd_env_mix(Task& t, uint32_t w0, uint32_t w1);
template <class L>
bool cmd_mix(Task& t, uint32_t w0, uint32_t w1);
template <class L>
bool cmd_pole_filter(Task& t, uint32_t w0, uint32_t w1);

}  // namespace game::rsp
