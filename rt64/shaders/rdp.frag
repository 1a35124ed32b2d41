#version 450
// The RDP's pixel pipeline: texel fetch from a TMEM snapshot (every format and
// size, palettes, clamp/wrap/mirror, point or bilinear filtering), the colour
// combiner in one or two cycles, alpha compare and the blender. Terms that
// read the framebuffer are left to the fixed-function blend the CPU chose.
// With console colour, a 16-bit colour image receives what the console's
// would hold: the RDP's dither (magic square, Bayer or noise, as the other
// modes select) and 5 bits per channel, the pattern laid over 1x pixels.

layout(location = 0) in vec4 inColorW;  // shade times w (rdp.vert)
layout(location = 1) in vec2 inTexCoordPersp;
layout(location = 2) in vec2 inTexCoordLinearW;
layout(location = 3) flat in uint inState;
layout(location = 4) flat in vec4 inFlatColor;
layout(location = 5) in float inW;

layout(location = 0) out vec4 outColor;

layout(push_constant) uniform Push {
    vec2 targetSize;
    uint flags;  // 1: console colour
    uint scale;
} push;

layout(std430, set = 0, binding = 0) readonly buffer States { uint states[]; };
layout(std430, set = 0, binding = 1) readonly buffer Tmem { uint tmem[]; };
layout(std430, set = 0, binding = 2) readonly buffer Replacements { uint replacement[]; };

const uint STATE_WORDS = 28;

// Flags word (state word 11).
const uint FLAG_TEXTURE = 1u;
const uint FLAG_COPY = 2u;
const uint FLAG_FILL = 4u;
const uint FLAG_FLAT = 8u;
const uint FLAG_COLOR16 = 16u;

uint S(uint i) { return states[inState * STATE_WORDS + i]; }

// A pipeline made for one kind of draw fixes the words that choose the
// shader's paths (the combiner, the other modes, the flags and the tiles'
// formats) as constants, so the compiler keeps only the paths that draw
// takes: a software device otherwise runs every path for every pixel. With
// SPECIALIZED 0 every word comes from the draw's state record.
layout(constant_id = 0) const uint SPECIALIZED = 0u;
layout(constant_id = 1) const uint SPEC_COMBINE0 = 0u;
layout(constant_id = 2) const uint SPEC_COMBINE1 = 0u;
layout(constant_id = 3) const uint SPEC_MODE_H = 0u;
layout(constant_id = 4) const uint SPEC_MODE_L = 0u;
layout(constant_id = 5) const uint SPEC_FLAGS = 0u;
layout(constant_id = 6) const uint SPEC_TILE_FORMATS = 0u;  // tile 0's format and size, tile 1's at bit 8
layout(constant_id = 7) const uint SPEC_REPLACED = 0u;

uint combine_w0() { return SPECIALIZED != 0u ? SPEC_COMBINE0 : S(0); }
uint combine_w1() { return SPECIALIZED != 0u ? SPEC_COMBINE1 : S(1); }
uint mode_h() { return SPECIALIZED != 0u ? SPEC_MODE_H : S(2); }
uint mode_l() { return SPECIALIZED != 0u ? SPEC_MODE_L : S(3); }
uint draw_flags() { return SPECIALIZED != 0u ? SPEC_FLAGS : S(11); }
uint tile_format(uint tile, uint w0) { return SPECIALIZED != 0u ? (SPEC_TILE_FORMATS >> (tile * 8u)) & 31u : w0 & 31u; }
bool replaced() { return SPECIALIZED != 0u ? SPEC_REPLACED != 0u : S(24u) != 0u; }

const uint MAGIC_SQUARE[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint BAYER[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

// What a 16-bit framebuffer stores of a blender result: a channel whose low
// three bits exceed the pixel's dither value rounds up to the next 5-bit step
// (saturating), then the low three bits go.
vec3 console_color(vec3 c) {
    uvec2 p = uvec2(gl_FragCoord.xy) / max(push.scale, 1u);
    uint select = (mode_h() >> 6) & 3u;
    uint index = (p.y & 3u) * 4u + (p.x & 3u);
    uint dither = select == 0u ? MAGIC_SQUARE[index]
                : select == 1u ? BAYER[index]
                : uint(fract(sin(dot(vec2(p), vec2(12.9898, 78.233))) * 43758.5453) * 8.0) & 7u;
    uvec3 v = uvec3(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5));
    if (select != 3u) {
        bvec3 up = greaterThan(v & 7u, uvec3(dither));
        v = mix(v, min((v & 0xF8u) + 8u, uvec3(255u)), up);
    }
    uvec3 five = v >> 3;
    return vec3((five << 3) | (five >> 2)) / 255.0;
}

vec4 unpack_rgba8(uint c) {
    return vec4(float((c >> 24) & 0xFFu), float((c >> 16) & 0xFFu), float((c >> 8) & 0xFFu), float(c & 0xFFu)) / 255.0;
}

uint tmem_base;

uint tmem_byte(uint address) {
    address &= 0xFFFu;
    uint word = tmem[tmem_base + (address >> 2)];
    return (word >> (8u * (address & 3u))) & 0xFFu;
}
uint tmem_u16(uint address) { return (tmem_byte(address) << 8) | tmem_byte(address + 1u); }

vec4 rgba16(uint v) {
    return vec4(float((v >> 11) & 31u) / 31.0, float((v >> 6) & 31u) / 31.0, float((v >> 1) & 31u) / 31.0, float(v & 1u));
}
vec4 ia16(uint v) {
    float i = float(v >> 8) / 255.0;
    return vec4(i, i, i, float(v & 0xFFu) / 255.0);
}

vec4 palette_color(uint index) {
    uint entry = tmem_u16(2048u + index * 8u);
    bool ia = ((mode_h() >> 14) & 1u) != 0u;
    return ia ? ia16(entry) : rgba16(entry);
}

// One texel of a tile at integer tile coordinates already wrapped.
vec4 texel_at(uint fmt, uint siz, uint line, uint tmemAddress, uint palette, int s, int t) {
    uint us = uint(s), ut = uint(t);
    bool tlut = ((mode_h() >> 15) & 1u) != 0u;
    uint rowBytes = line * 8u;
    uint base = tmemAddress * 8u;
    uint swapMask = (ut & 1u) != 0u ? (siz == 3u ? 8u : 4u) : 0u;
    if (siz == 0u) {
        uint address = (base + ut * rowBytes + (us >> 1)) ^ swapMask;
        uint b = tmem_byte(address);
        uint v = (us & 1u) != 0u ? (b & 0xFu) : (b >> 4);
        if (tlut) return palette_color(palette * 16u + v);
        if (fmt == 3u) {  // IA 3/1
            float i = float(v >> 1) / 7.0;
            return vec4(i, i, i, float(v & 1u));
        }
        float i = float(v) / 15.0;
        return vec4(i);
    }
    if (siz == 1u) {
        uint address = (base + ut * rowBytes + us) ^ swapMask;
        uint v = tmem_byte(address);
        if (tlut) return palette_color(v);
        if (fmt == 3u) {  // IA 4/4
            float i = float(v >> 4) / 15.0;
            return vec4(i, i, i, float(v & 15u) / 15.0);
        }
        float i = float(v) / 255.0;
        return vec4(i);
    }
    if (siz == 2u) {
        uint address = (base + ut * rowBytes + us * 2u) ^ swapMask;
        uint v = tmem_u16(address);
        if (fmt == 3u) return ia16(v);
        if (fmt == 4u) {
            float i = float(v >> 8) / 255.0;
            return vec4(i);
        }
        return rgba16(v);
    }
    uint address = (base + ut * rowBytes * 2u + us * 4u) ^ swapMask;
    return vec4(float(tmem_byte(address)), float(tmem_byte(address + 1u)), float(tmem_byte(address + 2u)),
                float(tmem_byte(address + 3u))) / 255.0;
}

int wrap_coordinate(int c, uint clampOn, uint mirror, uint mask, int clampMax) {
    if (clampOn != 0u) c = clamp(c, 0, clampMax);
    if (mask != 0u) {
        uint m = min(mask, 10u);
        int size = 1 << m;
        if (mirror != 0u && ((c >> m) & 1) != 0) c = (size - 1) - (c & (size - 1));
        else c = c & (size - 1);
    }
    return c;
}

float shift_coordinate(float c, uint shift) {
    if (shift == 0u) return c;
    if (shift <= 10u) return c / float(1u << shift);
    return c * float(1u << (16u - shift));
}

vec4 sample_tile(uint tile, vec2 st) {
    uint w0 = S(12u + tile * 4u), w1 = S(13u + tile * 4u), w2 = S(14u + tile * 4u), w3 = S(15u + tile * 4u);
    uint format = tile_format(tile, w0);
    uint fmt = format & 7u, siz = (format >> 3) & 3u, palette = (w0 >> 5) & 15u;
    uint cms = (w0 >> 9) & 3u, cmt = (w0 >> 11) & 3u, masks = (w0 >> 13) & 15u, maskt = (w0 >> 17) & 15u;
    uint shifts = (w0 >> 21) & 15u, shiftt = (w0 >> 25) & 15u;
    uint line = w1 & 0xFFFFu, tmemAddress = w1 >> 16;
    float uls = float(w2 & 0xFFFFu) / 4.0, ult = float(w2 >> 16) / 4.0;
    float lrs = float(w3 & 0xFFFFu) / 4.0, lrt = float(w3 >> 16) / 4.0;
    float s = shift_coordinate(st.x, shifts) - uls;
    float t = shift_coordinate(st.y, shiftt) - ult;
    int maxS = int(floor(lrs) - floor(uls)), maxT = int(floor(lrt) - floor(ult));
    uint clampS = ((cms & 2u) != 0u || masks == 0u) ? 1u : 0u;
    uint clampT = ((cmt & 2u) != 0u || maskt == 0u) ? 1u : 0u;
    uint filterMode = (mode_h() >> 12) & 3u;
    bool copy = (draw_flags() & FLAG_COPY) != 0u;
    if (filterMode == 0u || copy) {
        int is = int(floor(s + 1.0 / 256.0)), it = int(floor(t + 1.0 / 256.0));
        is = wrap_coordinate(is, clampS, cms & 1u, masks, maxS);
        it = wrap_coordinate(it, clampT, cmt & 1u, maskt, maxT);
        return texel_at(fmt, siz, line, tmemAddress, palette, is, it);
    }
    float fs = s - 0.5, ft = t - 0.5;
    int s0 = int(floor(fs)), t0 = int(floor(ft));
    float as = fs - float(s0), at = ft - float(t0);
    int s1 = s0 + 1, t1 = t0 + 1;
    int ws0 = wrap_coordinate(s0, clampS, cms & 1u, masks, maxS), ws1 = wrap_coordinate(s1, clampS, cms & 1u, masks, maxS);
    int wt0 = wrap_coordinate(t0, clampT, cmt & 1u, maskt, maxT), wt1 = wrap_coordinate(t1, clampT, cmt & 1u, maskt, maxT);
    vec4 c00 = texel_at(fmt, siz, line, tmemAddress, palette, ws0, wt0);
    vec4 c10 = texel_at(fmt, siz, line, tmemAddress, palette, ws1, wt0);
    vec4 c01 = texel_at(fmt, siz, line, tmemAddress, palette, ws0, wt1);
    vec4 c11 = texel_at(fmt, siz, line, tmemAddress, palette, ws1, wt1);
    return mix(mix(c00, c10, as), mix(c01, c11, as), at);
}

// A texture-pack image in place of tile 0's texels: the tile's coordinates
// (shifted, wrapped, mirrored or clamped as the tile says) scaled onto it.
vec4 replacement_texel(uint offset, uint rw, uint rh, int x, int y) {
    uint c = replacement[offset + uint(clamp(y, 0, int(rh) - 1)) * rw + uint(clamp(x, 0, int(rw) - 1))];
    return vec4(float(c & 0xFFu), float((c >> 8) & 0xFFu), float((c >> 16) & 0xFFu), float(c >> 24)) / 255.0;
}

float wrap_float(float c, uint clampOn, uint mirror, uint mask, float size) {
    if (clampOn != 0u) c = clamp(c, 0.0, size);
    if (mask != 0u) {
        float m = float(1u << min(mask, 10u));
        if (mirror != 0u) {
            c = mod(c, 2.0 * m);
            if (c >= m) c = 2.0 * m - c;
        } else {
            c = mod(c, m);
        }
    }
    return c;
}

vec4 sample_replacement(vec2 st) {
    uint w0 = S(12u), w2 = S(14u);
    uint cms = (w0 >> 9) & 3u, cmt = (w0 >> 11) & 3u, masks = (w0 >> 13) & 15u, maskt = (w0 >> 17) & 15u;
    uint shifts = (w0 >> 21) & 15u, shiftt = (w0 >> 25) & 15u;
    float uls = float(w2 & 0xFFFFu) / 4.0, ult = float(w2 >> 16) / 4.0;
    uint offset = S(24u) - 1u, rw = S(25u) & 0xFFFFu, rh = S(25u) >> 16;
    float tw = float(S(26u) & 0xFFFFu), th = float(S(26u) >> 16);
    float s = shift_coordinate(st.x, shifts) - uls;
    float t = shift_coordinate(st.y, shiftt) - ult;
    uint clampS = ((cms & 2u) != 0u || masks == 0u) ? 1u : 0u;
    uint clampT = ((cmt & 2u) != 0u || maskt == 0u) ? 1u : 0u;
    s = wrap_float(s, clampS, cms & 1u, masks, tw);
    t = wrap_float(t, clampT, cmt & 1u, maskt, th);
    vec2 at = vec2(s * float(rw) / tw, t * float(rh) / th);
    uint filterMode = (mode_h() >> 12) & 3u;
    if (filterMode == 0u || (draw_flags() & FLAG_COPY) != 0u) return replacement_texel(offset, rw, rh, int(floor(at.x)), int(floor(at.y)));
    vec2 f = at - 0.5;
    ivec2 i0 = ivec2(floor(f));
    vec2 a = f - vec2(i0);
    vec4 c00 = replacement_texel(offset, rw, rh, i0.x, i0.y), c10 = replacement_texel(offset, rw, rh, i0.x + 1, i0.y);
    vec4 c01 = replacement_texel(offset, rw, rh, i0.x, i0.y + 1), c11 = replacement_texel(offset, rw, rh, i0.x + 1, i0.y + 1);
    return mix(mix(c00, c10, a.x), mix(c01, c11, a.x), a.y);
}

vec4 texel0, texel1, shade, prim, env, combined;
float noise_value;

vec3 color_a(uint v) {
    switch (v) {
        case 0u: return combined.rgb; case 1u: return texel0.rgb; case 2u: return texel1.rgb; case 3u: return prim.rgb;
        case 4u: return shade.rgb; case 5u: return env.rgb; case 6u: return vec3(1.0); case 7u: return vec3(noise_value);
    }
    return vec3(0.0);
}
vec3 color_b(uint v) {
    switch (v) {
        case 0u: return combined.rgb; case 1u: return texel0.rgb; case 2u: return texel1.rgb; case 3u: return prim.rgb;
        case 4u: return shade.rgb; case 5u: return env.rgb;
        case 6u: { uint k = S(20); return vec3(float((k >> 24) & 0xFFu), float((k >> 16) & 0xFFu), float((k >> 8) & 0xFFu)) / 255.0; }
        case 7u: return vec3(float((int(S(21)) << 16) >> 16) / 255.0);
    }
    return vec3(0.0);
}
vec3 color_c(uint v) {
    switch (v) {
        case 0u: return combined.rgb; case 1u: return texel0.rgb; case 2u: return texel1.rgb; case 3u: return prim.rgb;
        case 4u: return shade.rgb; case 5u: return env.rgb;
        case 6u: { uint k = S(22); return vec3(float((k >> 24) & 0xFFu), float((k >> 16) & 0xFFu), float((k >> 8) & 0xFFu)) / 255.0; }
        case 7u: return vec3(combined.a); case 8u: return vec3(texel0.a); case 9u: return vec3(texel1.a);
        case 10u: return vec3(prim.a); case 11u: return vec3(shade.a); case 12u: return vec3(env.a);
        case 13u: return vec3(0.0); case 14u: return vec3(float(S(9) & 0xFFu) / 255.0);
        case 15u: return vec3(float(int(S(21)) >> 16) / 255.0);
    }
    return vec3(0.0);
}
vec3 color_d(uint v) {
    switch (v) {
        case 0u: return combined.rgb; case 1u: return texel0.rgb; case 2u: return texel1.rgb; case 3u: return prim.rgb;
        case 4u: return shade.rgb; case 5u: return env.rgb; case 6u: return vec3(1.0);
    }
    return vec3(0.0);
}
float alpha_abd(uint v) {
    switch (v) {
        case 0u: return combined.a; case 1u: return texel0.a; case 2u: return texel1.a; case 3u: return prim.a;
        case 4u: return shade.a; case 5u: return env.a; case 6u: return 1.0;
    }
    return 0.0;
}
float alpha_c(uint v) {
    switch (v) {
        case 0u: return 0.0; case 1u: return texel0.a; case 2u: return texel1.a; case 3u: return prim.a;
        case 4u: return shade.a; case 5u: return env.a; case 6u: return float(S(9) & 0xFFu) / 255.0;
    }
    return 0.0;
}

vec4 combine_cycle(uint w0, uint w1, bool second) {
    uint a = second ? ((w0 >> 5) & 15u) : ((w0 >> 20) & 15u);
    uint c = second ? (w0 & 31u) : ((w0 >> 15) & 31u);
    uint aa = second ? ((w1 >> 21) & 7u) : ((w0 >> 12) & 7u);
    uint ac = second ? ((w1 >> 18) & 7u) : ((w0 >> 9) & 7u);
    uint b = second ? ((w1 >> 24) & 15u) : ((w1 >> 28) & 15u);
    uint d = second ? ((w1 >> 6) & 7u) : ((w1 >> 15) & 7u);
    uint ab = second ? ((w1 >> 3) & 7u) : ((w1 >> 12) & 7u);
    uint ad = second ? (w1 & 7u) : ((w1 >> 9) & 7u);
    vec3 rgb = (color_a(a) - color_b(b)) * color_c(c) + color_d(d);
    float alpha = (alpha_abd(aa) - alpha_abd(ab)) * alpha_c(ac) + alpha_abd(ad);
    return clamp(vec4(rgb, alpha), 0.0, 1.0);
}

// Blender inputs of one cycle: P and M (0 in, 1 memory, 2 blend, 3 fog), A (0 in alpha,
// 1 fog alpha, 2 shade alpha, 3 zero), B (0 one minus A, 1 memory alpha, 2 one, 3 zero).
vec3 blend_color_input(uint v, vec3 inColor) {
    if (v == 0u || v == 1u) return inColor;
    if (v == 2u) return unpack_rgba8(S(7)).rgb;
    return unpack_rgba8(S(6)).rgb;
}
float blend_a_input(uint v, float inAlpha) {
    if (v == 0u) return inAlpha;
    if (v == 1u) return unpack_rgba8(S(6)).a;
    if (v == 2u) return shade.a;
    return 0.0;
}

void main() {
    uint flags = draw_flags();
    if ((flags & FLAG_FILL) != 0u) {
        outColor = unpack_rgba8(S(8));
        return;
    }
    tmem_base = S(10);
    vec2 st = (((mode_h() >> 19) & 1u) != 0u) ? inTexCoordPersp : inTexCoordLinearW / inW;
    shade = (flags & FLAG_FLAT) != 0u ? inFlatColor : inColorW / inW;
    prim = unpack_rgba8(S(4));
    env = unpack_rgba8(S(5));
    texel0 = vec4(0.0);
    texel1 = vec4(0.0);
    if ((flags & FLAG_TEXTURE) != 0u) {
        texel0 = replaced() ? sample_replacement(st) : sample_tile(0u, st);
        texel1 = sample_tile(1u, st);
    }
    noise_value = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
    uint otherL = mode_l();
    if ((flags & FLAG_COPY) != 0u) {
        if ((otherL & 3u) != 0u && texel0.a == 0.0) discard;
        outColor = texel0;
        return;
    }
    uint cycle = (mode_h() >> 20) & 3u;
    uint cw0 = combine_w0(), cw1 = combine_w1();
    combined = vec4(0.0);
    if (cycle == 1u) {
        combined = combine_cycle(cw0, cw1, false);
        combined = combine_cycle(cw0, cw1, true);
    } else {
        combined = combine_cycle(cw0, cw1, true);
    }
    // Alpha compare against the blend colour's alpha, or coverage from alpha.
    uint alphaCompare = otherL & 3u;
    if (alphaCompare == 1u && combined.a < unpack_rgba8(S(7)).a) discard;
    if (alphaCompare == 3u && combined.a < noise_value) discard;
    if (((otherL >> 13) & 1u) != 0u && alphaCompare == 0u && combined.a < 0.5) discard;

    vec3 inColor = combined.rgb;
    float inAlpha = combined.a;
    uint form = (flags >> 8) & 7u;
    if (cycle == 1u) {
        // First blender cycle, its memory terms read as the incoming colour.
        uint p = (otherL >> 30) & 3u, a = (otherL >> 26) & 3u, m = (otherL >> 22) & 3u, b = (otherL >> 18) & 3u;
        float fa = blend_a_input(a, inAlpha);
        float fb = b == 0u ? 1.0 - fa : (b == 2u ? 1.0 : (b == 1u ? 1.0 : 0.0));
        vec3 pc = blend_color_input(p, inColor), mc = blend_color_input(m, inColor);
        float sum = fa + fb;
        inColor = sum > 0.0 ? (pc * fa + mc * fb) / sum : pc;
    }
    // Final cycle (cycle 0 in 1-cycle mode, cycle 1 in 2-cycle mode).
    uint sp = cycle == 1u ? 28u : 30u, sa = cycle == 1u ? 24u : 26u, sm = cycle == 1u ? 20u : 22u, sb = cycle == 1u ? 16u : 18u;
    uint p = (otherL >> sp) & 3u, a = (otherL >> sa) & 3u, m = (otherL >> sm) & 3u, b = (otherL >> sb) & 3u;
    float fa = blend_a_input(a, inAlpha);
    vec3 pc = blend_color_input(p, inColor), mc = blend_color_input(m, inColor);
    bool console16 = (push.flags & 1u) != 0u && (flags & FLAG_COLOR16) != 0u;
    if (form == 0u) {
        outColor = vec4(p == 1u ? inColor : pc, inAlpha);
        if (console16) outColor.rgb = console_color(outColor.rgb);
    } else if (form == 1u) {
        // P * A + memory * B: the GPU adds the memory term.
        outColor = vec4(pc * fa, fa);
    } else if (form == 2u) {
        // memory * A + M * B.
        float fb = b == 0u ? 1.0 - fa : (b == 2u ? 1.0 : 0.0);
        outColor = vec4(mc * fb, fa);
    } else if (form == 3u) {
        float fb = b == 0u ? 1.0 - fa : (b == 2u ? 1.0 : 0.0);
        float sum = fa + fb;
        outColor = vec4(sum > 0.0 ? (pc * fa + mc * fb) / sum : pc, inAlpha);
        if (console16) outColor.rgb = console_color(outColor.rgb);
    } else {
        outColor = vec4(0.0);
    }
}
