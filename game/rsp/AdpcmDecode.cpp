// CMD_ADPCM_DECODE: 9-byte ADPCM frames to 16 PCM samples each, with the
// decoder's 16-sample history kept in RDRAM between commands.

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

}  // namespace

PHC_LANES void VectorLanes::adpcm_frame(const AdpcmFrame& f, int16_t out[16]) {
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
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t frame = in + 9 * i;
        f.header = t.dm.u8(frame);
        for (int j = 0; j < 4; ++j) {
            f.words[j] = t.dm.u16(frame + 1 + 2 * j);
        }
        const uint32_t row = dmem_map::kCodebook + 32 * (f.header & 15);
        t.dm.load_line(row, f.book1);
        t.dm.load_line(row + 16, f.book2);
        int16_t y[16];
        L::adpcm_frame(f, y);
        const uint32_t at = out + 32 + 32 * i;
        t.dm.store_line(at, y);
        t.dm.store_line(at + 16, y + 8);
        f.history6 = y[14];
        f.history7 = y[15];
    }
    return t.to_rdram(out + 32 * frames, state, 31);
}

template bool cmd_adpcm_decode<VectorLanes>(Task&, uint32_t, uint32_t);
template bool cmd_adpcm_decode<ScalarLanes>(Task&, uint32_t, uint32_t);

}  // namespace game::rsp
