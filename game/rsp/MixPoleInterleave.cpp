// CMD_MIX (a buffer times a gain added into another), CMD_POLE_FILTER (a
// recursive filter with its last outputs in RDRAM) and CMD_INTERLEAVE (left and
// right buffers merged into one stereo block).

#include <cstdint>
#include <type_traits>

#include "game/rsp/Microcode.h"

namespace game::rsp {

namespace {

// Runs three audio commands over DMEM buffers, taking the byte count from DMEM and the buffer
// addresses from the command word or DMEM. A zero count returns true before anything is read or
// written further. The mix and the pole filter are templates over a lane set; with VectorLanes, a
// task that allows AVX2 and both buffers on 16-byte boundaries they hand the whole run to an AVX2
// loop, and otherwise go line by line. The pole filter also carries its last two outputs from
// block to block in a PoleBlock and returns false if its saved state cannot be loaded.
constexpr uint32_t kPoleState = dmem_map::kStateScratch;
constexpr uint32_t kPoleRow1 = dmem_map::kCodebook;
constexpr uint32_t kPoleRow2 = dmem_map::kCodebook + 16;

}  // namespace

namespace {
// Solves eight outputs at once from the two outputs before the block, instead of feeding each
// output into the next. Lane 2, for example, is gain * x2 + h1[2] * y6 + h2[2] * y7 + h2_scaled[0]
// * x1 + h2_scaled[1] * x0, shifted and clamped. The sums are unsigned so that they wrap at 32
// bits without signed overflow, as the AVX2 additions do.
__attribute__((always_inline)) inline void pole_block_lanes(const PoleBlock& b, int16_t out[8]) {
    uint32_t acc[8];
    for (int i = 0; i < 8; ++i) {
        acc[i] = static_cast<uint32_t>(b.gain * b.input[i]) + static_cast<uint32_t>(b.h1[i] * b.y6) +
                 static_cast<uint32_t>(b.h2[i] * b.y7);
    }
    // Eight zeros stand before the inputs, so a lane reaching back past the block's start adds
    // nothing: lane 2 at t = 3 reads padded[7], which is 0.
    int32_t padded[16] = {};
    for (int i = 0; i < 8; ++i) {
        padded[8 + i] = b.input[i];
    }
    for (int t = 1; t < 8; ++t) {
        const int32_t h = b.h2_scaled[t - 1];
        for (int i = 0; i < 8; ++i) {
            acc[i] += static_cast<uint32_t>(h * padded[8 + i - t]);
        }
    }
    // (S * 4) >> 16 is S >> 14.
    for (int i = 0; i < 8; ++i) {
        int32_t v = static_cast<int32_t>(acc[i]) >> 14;
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        out[i] = static_cast<int16_t>(v);
    }
}
}  // namespace
PHC_LANE_FORMS(pole_block, (const PoleBlock& b, int16_t out[8]), (b, out))

#if PHC_AVX2_PATHS
namespace {

// mix32 on eight lanes: o K6 + x g as one multiply-add, rounded half up
// ((s >> 14) + 1 >> 1) and saturated; the one sum that wraps (all four factors
// -32768) reads INT32_MIN, comes out as -32768 and turns into 32767.
PHC_AVX2 __m128i avx2_mix_line(__m128i o, __m128i x, __m128i k6_gain) {
    const __m128i one = _mm_set1_epi32(1), wrapped = _mm_set1_epi32(INT32_MIN);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(o, x), k6_gain);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(o, x), k6_gain);
    // Rounding example: a sum of 16384 gives (1 + 1) >> 1 = 1, while 16383 gives (0 + 1) >> 1 = 0.
    const __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(lo, 14), one), 1),
                                      _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(hi, 14), one), 1));
    return _mm_xor_si128(v, _mm_packs_epi32(_mm_cmpeq_epi32(lo, wrapped), _mm_cmpeq_epi32(hi, wrapped)));
}

// The lines of a mix in AVX2, both buffers 16-byte aligned, each line read
// after the one before it was stored.
__attribute__((target("avx2"), flatten)) void avx2_mix_lines(Task& t, int16_t gain, int16_t k6, uint32_t in,
                                                             uint32_t out, int32_t count) {
    uint8_t* m = t.dm.bytes();
    // K6 sits in the low half and the gain in the high half to match the unpacked (o, x) pairs;
    // swapping either order would apply the gain to the wrong buffer.
    const __m128i k6_gain = _mm_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint16_t>(k6)) | (static_cast<uint32_t>(static_cast<uint16_t>(gain)) << 16)));
    for (;;) {
        for (int half = 0; half < 2; ++half) {
            avx2_store_line(m, out, avx2_mix_line(avx2_load_line(m, out), avx2_load_line(m, in), k6_gain));
            in += 16;
            out += 16;
        }
        const int32_t before = count;
        count -= 32;
        if (before < 33) {
            return;
        }
    }
}

// The blocks of a pole filter in AVX2, both buffers 16-byte aligned: the
// band of the gain and the scaled second row over the block's inputs, plus the
// rows times the last two outputs, then (S * 4) >> 16, which is S >> 14.
// Returns where the output ended.
__attribute__((target("avx2"), flatten)) uint32_t avx2_pole_blocks(Task& t, const PoleBlock& b, uint32_t in,
                                                                   uint32_t out, int32_t count) {
    uint8_t* m = t.dm.bytes();
    const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.h1));
    const __m128i h2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.h2));
    const __m128i scaled = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.h2_scaled));
    __m256i pairs[4];
    // The band is the gain followed by h2_scaled[0] to h2_scaled[6]. The shift drops the eighth
    // scaled entry, which the portable form does not use either.
    avx2_band_pairs(_mm_insert_epi16(_mm_slli_si128(scaled, 2), b.gain, 0), pairs);
    const __m128i rows_low = _mm_unpacklo_epi16(h1, h2), rows_high = _mm_unpackhi_epi16(h1, h2);
    // y6 is low and y7 high, matching the interleaved (h1, h2) rows, so one multiply-add gives h1
    // * y6 + h2 * y7 per lane.
    __m128i history = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(b.y6)) |
                                                          (static_cast<uint32_t>(static_cast<uint16_t>(b.y7)) << 16)));
    do {
        const __m256i sums = avx2_band_sums(pairs, _mm256_broadcastsi128_si256(avx2_load_line(m, in)), 0);
        const __m128i low = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm_madd_epi16(rows_low, history));
        const __m128i high = _mm_add_epi32(_mm256_extracti128_si256(sums, 1), _mm_madd_epi16(rows_high, history));
        const __m128i y = _mm_packs_epi32(_mm_srai_epi32(low, 14), _mm_srai_epi32(high, 14));
        avx2_store_line(m, out, y);
        // The top 32 bits of y hold outputs 6 and 7 in that same order, ready as the next block's
        // history.
        history = _mm_shuffle_epi32(y, 0xFF);
        in += 16;
        out += 16;
        count -= 16;
    } while (count >= 1);
    return out;
}

}  // namespace
#endif

template <class L>
bool cmd_mix(Task& t, uint32_t w0, uint32_t w1) {
    int32_t count = t.dm.u16(bs::kCount);
    if (count == 0) {
        return true;
    }
    const auto gain = static_cast<int16_t>(w0);
    const int16_t k6 = t.dm.s16(dmem_map::kConstants + 12);
    uint32_t in = (w1 >> 16) + dmem_map::kSampleArea;
    uint32_t out = (w1 & 0xFFFF) + dmem_map::kSampleArea;
#if PHC_AVX2_PATHS
    // OR-ing the addresses tests both at once: one low bit set in either sends the command to the
    // loop below.
    if (std::is_same_v<L, VectorLanes> && t.avx2 && ((in | out) & 15) == 0) {
        avx2_mix_lines(t, gain, k6, in, out, count);
        return true;
    }
#endif
    for (;;) {
        for (int half = 0; half < 2; ++half) {
            int16_t d[8], s[8];
            // Both lines are loaded anew after the previous store, so overlapping buffers see the
            // results already written.
            t.dm.load_line(out, d);
            t.dm.load_line(in, s);
            L::mix(d, s, gain, k6);
            t.dm.store_line(out, d);
            in += 16;
            out += 16;
        }
        // The count is tested before the subtraction and work goes in 32-byte steps: a count of 1
        // or 32 mixes 32 bytes, and 33 mixes 64.
        const int32_t before = count;
        count -= 32;
        if (before < 33) {
            return true;
        }
    }
}

template <class L>
bool cmd_pole_filter(Task& t, uint32_t w0, uint32_t w1) {
    int32_t count = t.dm.u16(bs::kCount);
    if (count == 0) {
        return true;
    }
    PoleBlock b;
    b.gain = static_cast<int16_t>(w0);
    const uint32_t state = t.segmented(w1);
    b.y6 = 0;
    b.y7 = 0;
    // With bit 16 of w0 set, the filter starts from zero history and the saved state is not read.
    if (((w0 >> 16) & 1) == 0) {
        if (!t.to_dmem(kPoleState, state, 7)) {
            return false;
        }
        // The state holds the last four outputs of an earlier run; only the final two, at byte
        // offsets 4 and 6, feed the recursion.
        b.y6 = t.dm.s16(kPoleState + 4);
        b.y7 = t.dm.s16(kPoleState + 6);
    }
    t.dm.load_line(kPoleRow1, b.h1);
    t.dm.load_line(kPoleRow2, b.h2);
    // The cast keeps the low 16 bits of four times the gain, so gains from 0 to 16383 come through
    // whole. The scaled entry is then h2 * gain / 16384, rounded down: a gain of 4096 turns 8192
    // into 2048. The product fits in 32 signed bits even for h2 = -32768 and u = 65535.
    const auto u = static_cast<uint16_t>(4 * b.gain);
    for (int k = 0; k < 8; ++k) {
        b.h2_scaled[k] = static_cast<int16_t>((b.h2[k] * static_cast<int32_t>(u)) >> 16);
    }
    // This replaces the row in DMEM, so a later filter that finds it still there scales it again.
    // b.h2 was loaded before and keeps the unscaled row, which the y7 term needs.
    t.dm.store_line(kPoleRow2, b.h2_scaled);

    uint32_t in = t.dm.u16(bs::kIn);
    uint32_t out = t.dm.u16(bs::kOut);
#if PHC_AVX2_PATHS
    if (std::is_same_v<L, VectorLanes> && t.avx2 && ((in | out) & 15) == 0) {
        // The returned address is just past the output, so 8 bytes back are the last four samples,
        // the state for a following run.
        return t.to_rdram(avx2_pole_blocks(t, b, in, out, count) - 8, state, 7);
    }
#endif
    do {
        t.dm.load_line(in, b.input);
        int16_t y[8];
        L::pole_block(b, y);
        t.dm.store_line(out, y);
        // These must be updated before the next block, whose every lane depends on them.
        b.y6 = y[6];
        b.y7 = y[7];
        in += 16;
        out += 16;
        // Blocks are written whole, so a count of 17 filters 32 bytes, and the saved state comes
        // from the end of that rounded-up output.
        count -= 16;
    } while (count >= 1);
    return t.to_rdram(out - 8, state, 7);
}

bool cmd_interleave(Task& t, uint32_t, uint32_t w1) {
    int32_t count = t.dm.u16(bs::kCount);
    if (count == 0) {
        return true;
    }
    // The left offset keeps only 12 bits, while the right one keeps all 16.
    uint32_t left = ((w1 >> 16) & 0xFFF) + dmem_map::kSampleArea;
    uint32_t right = (w1 & 0xFFFF) + dmem_map::kSampleArea;
    uint32_t out = t.dm.u16(bs::kOut);
    for (;;) {
        // A clipped load from a 16-byte boundary is a whole line.
        if (((left | right) & 15) == 0) {
            t.dm.load_line(left, t.interleave_left);
            t.dm.load_line(right, t.interleave_right);
        } else {
            // The lines belong to the task rather than to this pass, so any lane a clipped load
            // leaves unwritten keeps its earlier value.
            t.dm.load_line_clipped(left, t.interleave_left);
            t.dm.load_line_clipped(right, t.interleave_right);
        }
        int16_t merged[16];
        for (int k = 0; k < 8; ++k) {
            // Left samples take the even places and right the odd: left 1, 2 and right 9, 8 begin
            // the block as 1, 9, 2, 8.
            merged[2 * k] = t.interleave_left[k];
            merged[2 * k + 1] = t.interleave_right[k];
        }
        // The 32 bytes go out whole, at any alignment.
        t.dm.store_line(out, merged);
        t.dm.store_line(out + 16, merged + 8);
        left += 16;
        right += 16;
        out += 32;
        // The count is in bytes of one channel: 16 yields 32 output bytes, and 17 runs a second
        // pass for 64.
        const int32_t before = count;
        count -= 16;
        if (before < 17) {
            return true;
        }
    }
}

// The template bodies are in this source file, so these instantiations are what other units link
// against.
template bool cmd_mix<VectorLanes>(Task&, uint32_t, uint32_t);
template bool cmd_mix<ScalarLanes>(Task&, uint32_t, uint32_t);
template bool cmd_pole_filter<VectorLanes>(Task&, uint32_t, uint32_t);
template bool cmd_pole_filter<ScalarLanes>(Task&, uint32_t, uint32_t);

}  // namespace game::rsp
