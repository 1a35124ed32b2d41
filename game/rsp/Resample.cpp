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

}  // namespace

// The integer part is taken before E[0] is added, the phase after.
PHC_LANES void VectorLanes::resample_first(const ResampleVectors& v, uint16_t frac, ResamplePositions& p) {
    for (int k = 0; k < 8; ++k) {
        const Acc32 x = acc_sum(v.c[k] * static_cast<int32_t>(frac), v.d[k] * static_cast<int32_t>(v.pitch));
        p.whole[k] = acc32_hi(x);
        p.phase[k] = acc32_lo(acc_add(x, static_cast<uint16_t>(v.c[k]) * int32_t{v.e[0]}));
    }
    vector_addresses(v, p);
}

PHC_LANES void VectorLanes::resample_next(const ResampleVectors& v, ResamplePositions& p) {
    const int32_t phase7 = p.phase[7];
    const int32_t whole7 = p.whole[7];
    for (int k = 0; k < 8; ++k) {
        const Acc32 x = acc_sum(v.c[k] * phase7, v.a[k] * static_cast<int32_t>(v.pitch), 0, v.c[k] * whole7);
        p.whole[k] = acc32_hi(x);
        p.phase[k] = acc32_lo(acc_add(x, static_cast<uint16_t>(v.c[k]) * int32_t{v.e[0]}));
    }
    vector_addresses(v, p);
}

PHC_LANES void VectorLanes::resample_pass(const ResamplePass& p, int16_t out[8]) {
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

template <class L>
bool cmd_resample(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const auto pitch = static_cast<uint16_t>(w0);
    const uint16_t in = t.dm.u16(bs::kIn);
    uint32_t out = t.dm.u16(bs::kOut);
    int32_t count = t.dm.s16(bs::kCount);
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

    ResamplePass pass;
    std::memcpy(pass.select, v.g, sizeof pass.select);
    for (;;) {
        for (int k = 0; k < 8; ++k) {
            int16_t samples[4], taps[4];
            t.dm.load4(pos.input[k], samples);
            t.dm.load4(pos.row[k], taps);
            for (int j = 0; j < 4; ++j) {
                pass.samples[j][k] = samples[j];
                pass.taps[j][k] = taps[j];
            }
        }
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
