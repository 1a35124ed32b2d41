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

// Column I of the frame's lower-triangular matrix: K5 at lane I, B2[0..] below it.
template <int I>
PHC_AVX2 __m128i avx2_column(__m128i q) {
    return _mm_slli_si128(q, 2 * I);
}

// Columns 2p and 2p + 1 side by side, lane n's pair in 32-bit lane n.
PHC_AVX2 __m256i avx2_pair(__m128i even, __m128i odd) {
    return _mm256_set_m128i(_mm_unpackhi_epi16(even, odd), _mm_unpacklo_epi16(even, odd));
}

// The eight 32-bit sums of a half as five multiply-adds of column pairs by
// input pairs (wrapping as the accumulator's low 32 bits do), then the output
// scale and the one saturation.
PHC_AVX2 __m128i avx2_half(const __m256i columns[5], __m256i residuals, int first, __m256i history, __m256i scale) {
    __m256i acc = _mm256_madd_epi16(columns[4], history);
    for (int p = 0; p < 4; ++p) {
        const __m256i x = _mm256_permutevar8x32_epi32(residuals, _mm256_set1_epi32(first + p));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(columns[p], x));
    }
    const __m256i high = _mm256_mullo_epi32(_mm256_srai_epi32(acc, 16), scale);
    const __m256i low = _mm256_mullo_epi32(_mm256_and_si256(acc, _mm256_set1_epi32(0xFFFF)), scale);
    const __m256i v = _mm256_add_epi32(high, _mm256_srai_epi32(low, 16));
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// One frame in AVX2: the sixteen residuals in one register, the matrix
// columns built once for both halves.
PHC_AVX2 void avx2_frame(const AdpcmFrame& f, __m256i masks, __m256i multipliers, int16_t out[16]) {
    const __m256i words = _mm256_setr_epi16(f.words[0], f.words[0], f.words[0], f.words[0], f.words[1], f.words[1],
                                            f.words[1], f.words[1], f.words[2], f.words[2], f.words[2], f.words[2],
                                            f.words[3], f.words[3], f.words[3], f.words[3]);
    __m256i r = _mm256_mullo_epi16(_mm256_and_si256(words, masks), multipliers);
    const int scale = f.header >> 4;
    if (scale == 11) {
        r = _mm256_srai_epi16(r, 1);  // (r * 0x8000) >> 16
    } else if (scale < 11) {
        r = _mm256_mulhi_epi16(r, _mm256_set1_epi16(static_cast<int16_t>(0x8000 >> (11 - scale))));
    }
    const __m128i book1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.book1));
    const __m128i book2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.book2));
    const __m128i q = _mm_insert_epi16(_mm_slli_si128(book2, 2), f.residual_weight, 0);
    const __m256i columns[5] = {avx2_pair(avx2_column<0>(q), avx2_column<1>(q)),
                                avx2_pair(avx2_column<2>(q), avx2_column<3>(q)),
                                avx2_pair(avx2_column<4>(q), avx2_column<5>(q)),
                                avx2_pair(avx2_column<6>(q), avx2_column<7>(q)), avx2_pair(book1, book2)};
    const __m256i scale_k4 = _mm256_set1_epi32(f.output_scale);
    const __m256i history =
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(f.history6)) |
                                               (static_cast<uint32_t>(static_cast<uint16_t>(f.history7)) << 16)));
    const __m128i first = avx2_half(columns, r, 0, history, scale_k4);
    const __m128i second = avx2_half(columns, r, 4, _mm256_broadcastd_epi32(_mm_shuffle_epi32(first, 0xFF)), scale_k4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), second);
}

// The frames of a command in AVX2, each read from DMEM after the last one's
// stores, as the reference reads them.
__attribute__((target("avx2"), flatten)) void avx2_frames(Task& t, AdpcmFrame& f, uint32_t in, uint32_t out,
                                                          uint32_t frames) {
    const __m256i masks = _mm256_setr_epi16(f.masks[0], f.masks[1], f.masks[2], f.masks[3], f.masks[0], f.masks[1],
                                            f.masks[2], f.masks[3], f.masks[0], f.masks[1], f.masks[2], f.masks[3],
                                            f.masks[0], f.masks[1], f.masks[2], f.masks[3]);
    const __m256i multipliers = _mm256_setr_epi16(
        f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3], f.multipliers[0], f.multipliers[1],
        f.multipliers[2], f.multipliers[3], f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3],
        f.multipliers[0], f.multipliers[1], f.multipliers[2], f.multipliers[3]);
    for (uint32_t i = 0; i < frames; ++i) {
        read_frame(t, in + 9 * i, f);
        int16_t y[16];
        avx2_frame(f, masks, multipliers, y);
        store_frame(t, out + 32 + 32 * i, f, y);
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
