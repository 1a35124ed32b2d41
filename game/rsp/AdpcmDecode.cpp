// CMD_ADPCM_DECODE: 9-byte ADPCM frames to 16 PCM samples each, with the
// decoder's 16-sample history kept in RDRAM between commands.

#include <type_traits>

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

// The 32-bit sums of one half-frame, then the output scale and the single
// saturation per sample. `sum` wraps as the accumulator's low 32 bits do.
__attribute__((always_inline)) inline void adpcm_half(const AdpcmFrame& f, const int32_t r[8], int16_t h6, int16_t h7,
                                                      int16_t out[8]) {
    uint32_t acc[8];
    for (int n = 0; n < 8; ++n) {
        acc[n] = static_cast<uint32_t>(f.residual_weight * r[n]) + static_cast<uint32_t>(f.book1[n] * h6) +
                 static_cast<uint32_t>(f.book2[n] * h7);
    }
    // The lower-triangular band of the second row: lane n takes
    // B2[t - 1] * R[n - t] for t = 1..n, read from a zero-padded copy of R.
    int32_t padded[16] = {};
    for (int n = 0; n < 8; ++n) {
        padded[8 + n] = r[n];
    }
    for (int t = 1; t < 8; ++t) {
        const int32_t b = f.book2[t - 1];
        for (int n = 0; n < 8; ++n) {
            acc[n] += static_cast<uint32_t>(b * padded[8 + n - t]);
        }
    }
    // (sum * K4) >> 16 as the high half's product plus the low half's product
    // shifted: exact, and every step stays in 32 bits.
    const int32_t scale = f.output_scale;
    for (int n = 0; n < 8; ++n) {
        const auto sum = static_cast<int32_t>(acc[n]);
        const int32_t high = sum >> 16;
        const auto low = static_cast<int32_t>(acc[n] & 0xFFFF);
        int32_t v = high * scale + ((low * scale) >> 16);
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        out[n] = static_cast<int16_t>(v);
    }
}

// A frame's header, code words and predictor rows, from DMEM.
__attribute__((always_inline)) inline void read_frame(const Task& t, uint32_t frame, AdpcmFrame& f) {
    f.header = t.dm.u8(frame);
    for (int j = 0; j < 4; ++j) {
        f.words[j] = t.dm.u16(frame + 1 + 2 * j);
    }
    const uint32_t row = dmem_map::kCodebook + 32 * (f.header & 15);
    t.dm.load_line(row, f.book1);
    t.dm.load_line(row + 16, f.book2);
}

// A frame's sixteen outputs into DMEM; its last two are the next history.
__attribute__((always_inline)) inline void store_frame(Task& t, uint32_t at, AdpcmFrame& f, const int16_t y[16]) {
    t.dm.store_line(at, y);
    t.dm.store_line(at + 16, y + 8);
    f.history6 = y[14];
    f.history7 = y[15];
}

}  // namespace

namespace {
__attribute__((always_inline)) inline void adpcm_frame_lanes(const AdpcmFrame& f, int16_t out[16]) {
    int32_t r[16];
    for (int n = 0; n < 16; ++n) {
        const uint32_t product = static_cast<uint32_t>(f.words[n >> 2] & f.masks[n & 3]) *
                                 static_cast<uint32_t>(static_cast<uint16_t>(f.multipliers[n & 3]));
        r[n] = static_cast<int16_t>(product);
    }
    const int scale = f.header >> 4;
    if (12 - scale >= 1) {
        const int32_t multiplier = 0x8000 >> (11 - scale);
        for (int n = 0; n < 16; ++n) {
            r[n] = (r[n] * multiplier) >> 16;
        }
    }
    adpcm_half(f, r, f.history6, f.history7, out);
    adpcm_half(f, r + 8, out[6], out[7], out + 8);
}
}  // namespace
PHC_LANE_FORMS(adpcm_frame, (const AdpcmFrame& f, int16_t out[16]), (f, out))

#if PHC_AVX2_PATHS
namespace {

// Byte controls that spread a frame's four code words over sixteen lanes
// (word n >> 2 in lane n) from the 16 host bytes at the word holding the
// frame's header, one for each offset of the header in its word.
#define PHC_WORD_LANES(o, j)                                                                            \
    ((o) + 2 + 2 * (j)) ^ 3, ((o) + 1 + 2 * (j)) ^ 3, ((o) + 2 + 2 * (j)) ^ 3, ((o) + 1 + 2 * (j)) ^ 3, \
        ((o) + 2 + 2 * (j)) ^ 3, ((o) + 1 + 2 * (j)) ^ 3, ((o) + 2 + 2 * (j)) ^ 3, ((o) + 1 + 2 * (j)) ^ 3
#define PHC_WORD_CONTROL(o) PHC_WORD_LANES(o, 0), PHC_WORD_LANES(o, 1), PHC_WORD_LANES(o, 2), PHC_WORD_LANES(o, 3)
alignas(32) constexpr uint8_t kWordControls[4 * 32] = {PHC_WORD_CONTROL(0), PHC_WORD_CONTROL(1), PHC_WORD_CONTROL(2),
                                                       PHC_WORD_CONTROL(3)};
#undef PHC_WORD_CONTROL
#undef PHC_WORD_LANES

// The right shift that (r * (0x8000 >> (11 - s))) >> 16 is, by the header's scale s.
constexpr uint8_t kResidualShifts[16] = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};

// The command's constants in lanes.
struct Avx2Adpcm {
    __m256i masks, multipliers;
    __m128i k4;        // the output scale, in 32-bit lanes
    __m128i k4_shift;  // the right shift the scale is, when it is a power of two
    int16_t k5;
};

// The output scale and the one saturation: (sum * K4) >> 16 as the high
// half's product plus the low half's product shifted, or one arithmetic shift
// when K4 is a power of two.
template <bool kShift>
PHC_AVX2 __m128i avx2_scale(__m128i sum, const Avx2Adpcm& k) {
    if constexpr (kShift) {
        return _mm_sra_epi32(sum, k.k4_shift);
    } else {
        const __m128i high = _mm_mullo_epi32(_mm_srai_epi32(sum, 16), k.k4);
        const __m128i low = _mm_mullo_epi32(_mm_and_si128(sum, _mm_set1_epi32(0xFFFF)), k.k4);
        return _mm_add_epi32(high, _mm_srai_epi32(low, 16));
    }
}

// A half's eight outputs: its residual sums plus the rows times the history
// pair (in every 32-bit lane of `history`), scaled and saturated.
template <bool kShift>
PHC_AVX2 __m128i avx2_half(__m256i sums, __m128i history, __m128i rows_low, __m128i rows_high, const Avx2Adpcm& k) {
    const __m128i low = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm_madd_epi16(rows_low, history));
    const __m128i high = _mm_add_epi32(_mm256_extracti128_si256(sums, 1), _mm_madd_epi16(rows_high, history));
    return _mm_packs_epi32(avx2_scale<kShift>(low, k), avx2_scale<kShift>(high, k));
}

// One frame: the sixteen residuals in one register, their part of both
// halves' sums as multiply-adds of column pairs (the lower-triangular band of
// K5 and the second row) by residual pairs, away from the history; then each
// half's history term (the first row and the second by the last two outputs)
// in 128-bit halves, so that the next history is one shuffle away. Sums wrap
// as the accumulator's low 32 bits do.
template <bool kShift>
PHC_AVX2 __m256i avx2_frame(__m256i words, int header, __m256i books, const Avx2Adpcm& k, __m128i& history) {
    __m256i r = _mm256_mullo_epi16(_mm256_and_si256(words, k.masks), k.multipliers);
    r = _mm256_sra_epi16(r, _mm_cvtsi32_si128(kResidualShifts[header >> 4]));
    const __m128i book1 = _mm256_castsi256_si128(books);
    const __m128i book2 = _mm256_extracti128_si256(books, 1);
    __m256i pairs[4];
    avx2_band_pairs(_mm_insert_epi16(_mm_slli_si128(book2, 2), k.k5, 0), pairs);
    const __m256i first = avx2_band_sums(pairs, r, 0);
    const __m256i second = avx2_band_sums(pairs, r, 4);
    const __m128i rows_low = _mm_unpacklo_epi16(book1, book2), rows_high = _mm_unpackhi_epi16(book1, book2);
    const __m128i out0 = avx2_half<kShift>(first, history, rows_low, rows_high, k);
    const __m128i out1 = avx2_half<kShift>(second, _mm_shuffle_epi32(out0, 0xFF), rows_low, rows_high, k);
    history = _mm_shuffle_epi32(out1, 0xFF);
    return _mm256_set_m128i(out1, out0);
}

// The frames of a command in AVX2, each read from DMEM in place after the last
// one's stores, as the reference reads them.
template <bool kShift>
PHC_AVX2 void avx2_frames_of(Task& t, const Avx2Adpcm& k, __m128i history, uint32_t in, uint32_t out, uint32_t frames) {
    uint8_t* m = t.dm.bytes();
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t frame = (in + 9 * i) & kDmemMask;
        const uint32_t word = frame & ~3u;
        int header;
        __m256i words;
        if (word <= 0x1000 - 16) {
            header = m[frame ^ 3];
            words = _mm256_shuffle_epi8(
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + word))),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kWordControls + 32 * (frame & 3))));
        } else {
            header = t.dm.u8(frame);
            int16_t w[4];
            for (int j = 0; j < 4; ++j) {
                w[j] = static_cast<int16_t>(t.dm.u16(frame + 1 + 2 * j));
            }
            words = _mm256_setr_epi16(w[0], w[0], w[0], w[0], w[1], w[1], w[1], w[1], w[2], w[2], w[2], w[2], w[3],
                                      w[3], w[3], w[3]);
        }
        // The predictor's rows: 32-byte aligned, inside DMEM.
        const uint32_t row = dmem_map::kCodebook + 32 * static_cast<uint32_t>(header & 15);
        const __m256i books = avx2_swap_halves(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + row)));
        const __m256i y = avx2_frame<kShift>(words, header, books, k, history);
        const uint32_t at = out + 32 + 32 * i;
        if ((at & 15) == 0) {
            avx2_store_line(m, at, _mm256_castsi256_si128(y));
            avx2_store_line(m, at + 16, _mm256_extracti128_si256(y, 1));
        } else {
            alignas(32) int16_t lanes[16];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), y);
            t.dm.store_line(at, lanes);
            t.dm.store_line(at + 16, lanes + 8);
        }
    }
}

__attribute__((target("avx2"), flatten)) void avx2_frames(Task& t, const AdpcmFrame& f, uint32_t in, uint32_t out,
                                                          uint32_t frames) {
    Avx2Adpcm k;
    k.masks = _mm256_setr_epi16(f.masks[0], f.masks[1], f.masks[2], f.masks[3], f.masks[0], f.masks[1], f.masks[2],
                                f.masks[3], f.masks[0], f.masks[1], f.masks[2], f.masks[3], f.masks[0], f.masks[1],
                                f.masks[2], f.masks[3]);
    k.multipliers = _mm256_setr_epi16(f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3],
                                      f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3],
                                      f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3],
                                      f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3]);
    k.k4 = _mm_set1_epi32(f.output_scale);
    k.k5 = f.residual_weight;
    const __m128i history =
        _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(f.history6)) |
                                            (static_cast<uint32_t>(static_cast<uint16_t>(f.history7)) << 16)));
    const int scale = f.output_scale;
    if (scale > 0 && (scale & (scale - 1)) == 0) {
        // (sum * 2^p) >> 16 is sum >> (16 - p).
        k.k4_shift = _mm_cvtsi32_si128(16 - __builtin_ctz(static_cast<unsigned>(scale)));
        avx2_frames_of<true>(t, k, history, in, out, frames);
    } else {
        k.k4_shift = _mm_setzero_si128();
        avx2_frames_of<false>(t, k, history, in, out, frames);
    }
}

}  // namespace
#endif

template <class L>
bool cmd_adpcm_decode(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const uint32_t in = t.dm.u16(bs::kIn);
    const uint32_t out = t.dm.u16(bs::kOut);
    const uint32_t count = t.dm.u16(bs::kCount);
    const int16_t zero[8] = {};
    t.dm.store_line_clipped(out, zero);
    t.dm.store_line_clipped(out + 16, zero);
    const uint32_t state = t.segmented(w1);
    if ((flags & 1) == 0) {
        const uint32_t source = (flags & 2) != 0 ? t.dm.u32(bs::kLoopAddress) : state;
        if (!t.to_dmem(out, source, 31)) {
            return false;
        }
    }

    AdpcmFrame f{};
    f.output_scale = t.dm.s16(dmem_map::kConstants + 8);
    f.residual_weight = t.dm.s16(dmem_map::kConstants + 10);
    for (int i = 0; i < 4; ++i) {
        f.masks[i] = t.dm.u16(0x030 + 2 * i);
        f.multipliers[i] = t.dm.s16(0x038 + 2 * i);
    }
    f.history6 = t.dm.s16(out + 16 + 12);
    f.history7 = t.dm.s16(out + 16 + 14);
    const uint32_t frames = (count + 31) / 32;
#if PHC_AVX2_PATHS
    if constexpr (std::is_same_v<L, VectorLanes>) {
        if (t.avx2) {
            avx2_frames(t, f, in, out, frames);
            return t.to_rdram(out + 32 * frames, state, 31);
        }
    }
#endif
    for (uint32_t i = 0; i < frames; ++i) {
        read_frame(t, in + 9 * i, f);
        int16_t y[16];
        L::adpcm_frame(f, y);
        store_frame(t, out + 32 + 32 * i, f, y);
    }
    return t.to_rdram(out + 32 * frames, state, 31);
}

template bool cmd_adpcm_decode<VectorLanes>(Task&, uint32_t, uint32_t);
template bool cmd_adpcm_decode<ScalarLanes>(Task&, uint32_t, uint32_t);

}  // namespace game::rsp
