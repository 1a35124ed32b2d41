/* A second, plain C implementation of the racer's velocity helpers (the local
 * velocity update, the XZ clamps, the projected position), of ground
 * alignment, of the joint transforms, of the board sound's pitch and volume
 * and of the riding racer's turning model, on the kernel math reference (its rotation builders, products,
 * vector turn, angles and square root), built for big-endian MIPS32 and run
 * under qemu-mips. The course is a test terrain both sides define alike. Each
 * input line is one command with hexadecimal operands and gives exactly one
 * output line. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../../kernel/mips_reference/reference.h"

/* Hands the first word of each input line to a handler that pulls its own operands from the same
   strtok walk, so the order of reads in a handler is the input format. The tsin, tatan, probes and
   terrain commands fill static tables that later commands read, so they must be sent before the
   commands that depend on them. The handlers work in wrapping 32-bit integers with divisions that
   truncate toward zero. Where each division falls decides the last digit of a result, so sums and
   divisions cannot be regrouped freely. */
static char line[1 << 16];

/* Continues the walk that main began on the current line. A line with too few operands ends the
   whole program with status 2, so a malformed command cannot yield a plausible result. */
static char* next_token(void) {
    char* token = strtok(NULL, " \n");
    if (!token) {
        fprintf(stderr, "missing operand\n");
        exit(2);
    }
    return token;
}
/* Operands are unsigned hexadecimal words, so ffffffff arrives as -1. Callers that need 16 bits
   cast the result and keep its low half. */
static int32_t s32_arg(void) { return (int32_t)(uint32_t)strtoul(next_token(), NULL, 16); }
/* Reads one long token of four hexadecimal digits per entry with no separators, so fff00010 gives
   -16 and then 16. The token must hold at least 4 * count digits. */
static void table_arg(int16_t* out, int count) {
    const char* text = next_token();
    for (int k = 0; k < count; k++) {
        char digits[5] = {text[4 * k], text[4 * k + 1], text[4 * k + 2], text[4 * k + 3], 0};
        out[k] = (int16_t)(uint16_t)strtoul(digits, NULL, 16);
    }
}

/* Going through unsigned gives two's complement wrapping, where plain signed overflow would be
   undefined in C. */
static int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t neg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
static int32_t lo(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
/* Division rounds toward zero, which a right shift would not: -1 / 4096 is 0, while -1 >> 12 is
   -1. */
static int32_t q4096(int64_t v) { return lo(v / 4096); }
static int64_t mul(int32_t a, int32_t b) { return (int64_t)a * (int64_t)b; }

static void turn(const int16_t* m, int32_t x, int32_t y, int32_t z, Vec3i* out) {
    Vec3i in = {x, y, z};
    ref_transform_vec(m, &in, out);
}

/* ---- the terrain ---- */

static int32_t terrain_kind, terrain_a, terrain_b, terrain_c;
static int32_t height(int32_t x, int32_t z) {
    /* Kind 0 is flat at terrain_a, and kind 1 is a plane through terrain_a with 16.16 slopes along
       x and z. For example, a terrain_b of 0x8000 raises the ground by 0x10000 at x = 0x20000.
       Every other kind is the checkerboard, which needs a nonzero terrain_a because it divides by
       it. */
    switch (terrain_kind) {
    case 0:
        return terrain_a;
    case 1:
        return add32(terrain_a, lo((mul(x, terrain_b) + mul(z, terrain_c)) / 65536));
    default: {
        /* Steps of side terrain_a: heights terrain_b and terrain_c in a checkerboard. */
        int32_t cell = x / terrain_a + z / terrain_a;
        /* Testing the low bit also works for negative cells. The divisions truncate, so positions
           just below and just above zero share quotient 0 and the cells around the axes are twice
           as wide. */
        return (cell & 1) ? terrain_b : terrain_c;
    }
    }
}

/* ---- the XZ clamp and the local velocity ---- */

static void clamp_xz(int32_t* x, int32_t* z, int32_t limit) {
    /* Two squares of 32-bit values can add up to 2^63, which fits an unsigned 64-bit sum but not a
       signed one. */
    uint64_t sum = (uint64_t)mul(*x, *x) + (uint64_t)mul(*z, *z);
    int32_t length = (int32_t)ref_isqrt64(sum);
    /* A length equal to the limit is left alone. The zero test matters for a negative limit, which
       is below a length of 0 and would otherwise lead to a division by zero. */
    if (limit < length && length != 0) {
        *x = lo(mul(*x, limit) / length);
        *z = lo(mul(*z, limit) / length);
    }
}

static int32_t friction_toward_zero(int32_t v, int32_t f) {
    /* Friction never reverses the motion: 0x1000 less 0x200 gives 0xE00, but 0x100 less 0x200
       gives 0. */
    if (v >= 0)
        return f < v ? sub32(v, f) : 0;
    return v < neg32(f) ? add32(v, f) : 0;
}

/* vx vy vz heading groundPitch groundRoll maxSpeed push slopePush lateral back front
 * -> vx vy vz slopeVerticalSpeed localForwardSpeed localLateralSpeed */
static void velocity(void) {
    int32_t vx = s32_arg(), vy = s32_arg(), vz = s32_arg();
    int16_t heading = (int16_t)s32_arg(), gp = (int16_t)s32_arg(), gr = (int16_t)s32_arg();
    int32_t max_speed = s32_arg(), push = s32_arg(), slope_push = s32_arg();
    int32_t lateral = s32_arg(), back = s32_arg(), front = s32_arg();
    /* Turning by the negated heading takes the world velocity into the racer's own frame. The same
       two formulas with the plain heading turn it back at the end. */
    int32_t s = ref_fixed_sine(-(int32_t)heading), c = ref_fixed_cosine(-(int32_t)heading);
    int32_t lx = q4096(mul(vx, c) + mul(vz, s));
    int32_t lz = q4096(-mul(vx, s) + mul(vz, c));
    int16_t m[9];
    /* Negated angles in the order XZ undo the ZX rotation that is applied later with the plain
       ground angles. Signs and order have to change together, or the way back would no longer
       match. */
    ref_rotation("XZ", m, (int16_t)-gp, 0, (int16_t)-gr);
    Vec3i o;
    turn(m, lx, vy, lz, &o);
    /* The push counts only while the speed in its direction is below 3.0, so it can carry the
       speed past that mark once: 0x2FFFF + 0x1000 = 0x30FFF. A push of 0 takes the second branch
       and adds nothing. */
    if (push > 0) {
        if (o.z < 0x30000)
            o.z = add32(o.z, push);
    } else if (o.z > -0x30000) {
        o.z = add32(o.z, push);
    }
    o.z = add32(o.z, slope_push);
    /* Motion into the ground is dropped in the ground's frame, after the tilt has been removed. */
    if (o.y < 0)
        o.y = 0;
    /* The sign is tested after both pushes, so a push that reverses the motion also selects the
       other friction. A speed of 0 counts as forward. */
    int32_t f = front, limit = max_speed;
    if (o.z < 0)
        f = back;
    else if (back != front)
        limit = max_speed / 2;
    /* Limiting comes before friction, so a speed at the limit ends up one friction step below it. */
    clamp_xz(&o.x, &o.z, limit);
    o.z = friction_toward_zero(o.z, f);
    o.x = friction_toward_zero(o.x, lateral);
    ref_rotation("ZX", m, gp, 0, gr);
    Vec3i w;
    turn(m, o.x, o.y, o.z, &w);
    int32_t s2 = ref_fixed_sine(heading), c2 = ref_fixed_cosine(heading);
    int32_t nx = q4096(mul(w.x, c2) + mul(w.z, s2));
    int32_t nz = q4096(-mul(w.x, s2) + mul(w.z, c2));
    /* The vertical speed goes out as it came in. The one computed through the ground's frame is
       reported apart, raised by 4096. */
    printf("%x %x %x %x %x %x", (unsigned)nx, (unsigned)vy, (unsigned)nz, (unsigned)add32(w.y, 4096), (unsigned)o.z,
           (unsigned)o.x);
}

/* x z maxSpeed half -> x z */
static void clamp(void) {
    int32_t x = s32_arg(), z = s32_arg(), max_speed = s32_arg(), half = s32_arg();
    clamp_xz(&x, &z, half ? max_speed / 2 : max_speed);
    printf("%x %x", (unsigned)x, (unsigned)z);
}

/* Turns a vector of 0xC0000 along Y by pitch and heading and adds it to the position. Roll is not
   a parameter, so it cannot move the point. */
static void projected(int32_t px, int32_t py, int32_t pz, int16_t pitch, int16_t heading, int32_t* out) {
    int16_t m[9];
    ref_rotation("XY", m, pitch, heading, 0);
    Vec3i r;
    turn(m, 0, 0xC0000, 0, &r);
    out[0] = add32(px, r.x);
    out[1] = add32(py, r.y);
    out[2] = add32(pz, r.z);
}

/* ---- ground alignment ---- */

static int32_t probe_table[11][3];

/* The sum is formed in 64 bits, so the mean of two large heights does not wrap before it is
   halved. */
static int32_t halve(int32_t a, int32_t b) { return lo(((int64_t)a + (int64_t)b) / 2); }

/* px py pz pitch heading roll flags pivot trickX trickY trickZ partX partY partZ bx by bz
 * -> y rideHeight lift pitch groundPitch groundRoll flags, 4 x (x y z), projected x y z */
static void align(void) {
    int32_t px = s32_arg(), py = s32_arg(), pz = s32_arg();
    int16_t pitch = (int16_t)s32_arg(), heading = (int16_t)s32_arg(), roll = (int16_t)s32_arg();
    uint32_t flags = (uint32_t)s32_arg();
    int32_t pivot = s32_arg();
    int16_t tx = (int16_t)s32_arg(), ty = (int16_t)s32_arg(), tz = (int16_t)s32_arg();
    int16_t rx = (int16_t)s32_arg(), ry = (int16_t)s32_arg(), rz = (int16_t)s32_arg();
    int32_t bx = s32_arg(), by = s32_arg(), bz = s32_arg();
    int backward = (flags & 0x400) != 0;
    int16_t m[9], m1[9], m2[9], m3[9], m4[9], tmp[9], t[9], r[9], y180[9];
    Vec3i v;

    /* The levers are the horizontal reach of probes 4 and 6 after roll and pitch alone. They serve
       below as the run in the slope angles, so they must use the pitch from before it is changed. */
    ref_rotation("Z", m, 0, 0, roll);
    turn(m, probe_table[4][0], probe_table[4][1], probe_table[4][2], &v);
    int32_t w_lever = v.x;
    ref_rotation("X", m, pitch, 0, 0);
    turn(m, probe_table[6][0], probe_table[6][1], probe_table[6][2], &v);
    int32_t l_lever = v.z;

    ref_rotation("XY", m1, pitch, heading, 0);
    /* Probe heights are measured from a base 0x30000 below the racer. If no probe touches, base
       stays here and the racer's height comes out unchanged. */
    int32_t base0 = sub32(py, 0x30000);
    int32_t h[6], d[6], e[6];
    for (int i = 0; i < 6; i++) {
        turn(m1, probe_table[i][0], probe_table[i][1], probe_table[i][2], &v);
        int32_t y = add32(base0, v.y);
        h[i] = height(add32(px, v.x), add32(pz, v.z));
        /* Zero or more means the ground reaches the probe. The line after it keeps the higher of
           the ground and the probe as the contact height. */
        d[i] = sub32(h[i], y);
        e[i] = d[i] < 0 ? y : h[i];
    }
    /* These means need the heights of all four probes as measured, so they are taken before the
       merge below overwrites the even entries. */
    int32_t a02 = halve(h[0], h[2]), a13 = halve(h[1], h[3]);
    /* Within each pair the probe deeper in the ground wins, and the result is left in the even
       slot. On a tie the first one stays. From here on only slots 0, 2 and 4 are read. */
    for (int pair = 0; pair < 3; pair++) {
        int first = 2 * pair, second = first + 1;
        if (d[first] < d[second]) {
            d[first] = d[second];
            e[first] = e[second];
            h[first] = h[second];
        }
    }
    int32_t base = base0;
    int locked = (flags & 0x4) != 0;
    /* With both outer pairs in contact the pitch spans twice the lever and the base is their mean.
       With one in contact, the middle pair supplies the other end over a single lever and also the
       base. The locked flag freezes the pitch only, so the base still follows the ground. */
    if (d[0] >= 0 && d[2] >= 0) {
        if (!locked)
            pitch = ref_angle_from_delta(sub32(e[2], e[0]), lo(-2 * (int64_t)l_lever));
        base = halve(e[0], e[2]);
    } else if (d[0] >= 0) {
        if (!locked)
            pitch = ref_angle_from_delta(sub32(e[4], e[0]), neg32(l_lever));
        base = e[4];
    } else if (d[2] >= 0) {
        if (!locked)
            pitch = ref_angle_from_delta(sub32(e[2], e[4]), neg32(l_lever));
        base = e[4];
    }
    /* The ground's own angles come from terrain heights whether or not anything touches, so they
       are computed even with the pitch locked. */
    int16_t ground_pitch = ref_angle_from_delta(sub32(h[2], h[0]), lo(-2 * (int64_t)l_lever));
    int16_t ground_roll = ref_angle_from_delta(sub32(a13, a02), lo(-2 * (int64_t)w_lever));

    ref_rotation("ZXY", m2, pitch, heading, roll);
    int32_t lift = 0;
    /* Each probe is tested with the lift gathered so far, so the total ends as the largest
       shortfall and not the sum: shortfalls of 0x100, 0x300 and 0x200 give 0x300. The lift is only
       reported and does not enter new_y. */
    for (int i = 0; i < 4; i++) {
        turn(m2, probe_table[i][0], probe_table[i][1], probe_table[i][2], &v);
        int32_t y = add32(add32(base, v.y), lift);
        int32_t g = height(add32(px, v.x), add32(pz, v.z));
        if (y < g)
            lift = add32(lift, sub32(g, y));
    }
    /* Below the base plus 0x30000 the racer rides one step lower, at 0x2FFFF. That single step is
       what decides flag bit 0 further down. */
    int32_t ride = py < add32(base, 0x30000) ? 0x2FFFF : 0x30000;
    int32_t new_y = add32(base, ride);

    /* The offset runs along the tilted up axis, the middle row of m2. Only x and z are needed
       because the height of each point is read from the terrain. */
    int32_t ux = q4096(mul(m2[3], pivot)), uz = q4096(mul(m2[5], pivot));
    int16_t sign_y = backward ? (int16_t)-ty : ty, sign_z = backward ? (int16_t)-tz : tz;
    ref_rotation("ZYX", t, tx, sign_y, sign_z);
    if (backward) {
        ref_multiply(t, m2, m3);
    } else {
        /* Riding forward puts a half turn, 2048 of 4096, between the trick rotation and the
           racer's. Riding backward leaves it out and mirrors the Y and Z angles and the x offset
           instead. */
        ref_rotation("Y", y180, 0, 2048, 0);
        ref_multiply(t, y180, tmp);
        ref_multiply(tmp, m2, m3);
    }
    if (backward)
        bx = neg32(bx);
    /* The pivot height is removed before the trick rotation, and its turned counterpart ux and uz
       is added afterwards, so the trick turns about the pivot. */
    int32_t byh = sub32(by, pivot);
    int32_t vx = q4096(mul(bx, m3[0]) + mul(byh, m3[3]) + mul(bz, m3[6]));
    int32_t vz = q4096(mul(bx, m3[2]) + mul(byh, m3[5]) + mul(bz, m3[8]));
    ref_rotation("XYZ", r, rx, backward ? (int16_t)-ry : ry, backward ? (int16_t)-rz : rz);
    ref_multiply(r, m3, m4);
    int32_t points[4][3];
    for (int k = 0; k < 4; k++) {
        turn(m4, probe_table[7 + k][0], probe_table[7 + k][1], probe_table[7 + k][2], &v);
        points[k][0] = add32(add32(add32(v.x, px), vx), ux);
        points[k][2] = add32(add32(add32(v.z, pz), vz), uz);
        /* Replaces the rotated height with the terrain below the point, and so must follow the x
           and z sums. */
        points[k][1] = height(points[k][0], points[k][2]);
    }
    int32_t top[3];
    projected(px, new_y, pz, pitch, heading, top);
    flags = ride == 0x30000 ? (flags | 1u) : (flags & ~1u);
    printf("%x %x %x %x %x %x %x", (unsigned)new_y, (unsigned)ride, (unsigned)lift, (unsigned)(uint16_t)pitch,
           (unsigned)(uint16_t)ground_pitch, (unsigned)(uint16_t)ground_roll, (unsigned)flags);
    for (int k = 0; k < 4; k++)
        printf(" %x %x %x", (unsigned)points[k][0], (unsigned)points[k][1], (unsigned)points[k][2]);
    printf(" %x %x %x", (unsigned)top[0], (unsigned)top[1], (unsigned)top[2]);
}

/* ---- joint transforms ---- */

typedef struct {
    int32_t parent, mirror;
    int16_t angle[3];
    int32_t offset[3];
} Joint;

/* These keep their contents between commands. When a joints command has a smaller count, the
   rotations past it print what an earlier command left there, or zeros. */
static int16_t transforms[14][9];
static int32_t translations[14][3];

static int32_t d4096(int32_t v) { return v / 4096; }

/* Each product is divided by 4096 on its own before adding, which can differ from dividing the
   sum: 4095 and 4095 give 0 + 0, while 8190 / 4096 is 1. */
static void local_rotation(int16_t ax, int16_t ay, int16_t az, int16_t* l) {
    int32_t a = ref_fixed_sine(ax), b = ref_fixed_cosine(ax), c = ref_fixed_sine(ay), d = ref_fixed_cosine(ay);
    int32_t e = ref_fixed_sine(az), f = ref_fixed_cosine(az);
    l[0] = (int16_t)d4096(f * d);
    l[1] = (int16_t)d4096(e * d);
    l[2] = (int16_t)-c;
    l[3] = (int16_t)(d4096(-e * b) + d4096(f * d4096(c * a)));
    l[4] = (int16_t)(d4096(f * b) + d4096(e * d4096(c * a)));
    l[5] = (int16_t)d4096(d * a);
    l[6] = (int16_t)(d4096(e * a) + d4096(f * d4096(c * b)));
    l[7] = (int16_t)(d4096(f * -a) + d4096(e * d4096(c * b)));
    l[8] = (int16_t)d4096(d * b);
}

/* Multiplies a row vector by the matrix. Unlike local_rotation, it adds the full products first
   and divides once. */
static void carry_by(const int32_t* v, const int16_t* m, int32_t* out) {
    for (int c = 0; c < 3; c++)
        out[c] = q4096(mul(v[0], m[c]) + mul(v[1], m[3 + c]) + mul(v[2], m[6 + c]));
}

/* px py pz clearance lift height tx ty tz scale pitch heading roll flags count,
 * then 14 x (parent mirror ax ay az ox oy oz) -> 14 x (9 rotation, 3 translation) */
static void joints(void) {
    int32_t pos[3] = {s32_arg(), s32_arg(), s32_arg()};
    int32_t clearance = s32_arg(), lift = s32_arg(), h = s32_arg();
    int16_t tx = (int16_t)s32_arg(), ty = (int16_t)s32_arg(), tz = (int16_t)s32_arg();
    int32_t scale = (int16_t)s32_arg();
    int16_t pitch = (int16_t)s32_arg(), heading = (int16_t)s32_arg(), roll = (int16_t)s32_arg();
    uint32_t flags = (uint32_t)s32_arg();
    int32_t n = (int16_t)s32_arg();
    Joint j[14];
    /* All 14 records are read whatever the count says, because the input line carries them all. */
    for (int k = 0; k < 14; k++) {
        j[k].parent = s32_arg();
        j[k].mirror = s32_arg();
        for (int c = 0; c < 3; c++)
            j[k].angle[c] = (int16_t)s32_arg();
        for (int c = 0; c < 3; c++)
            j[k].offset[c] = s32_arg();
    }
    if (n > 14)
        n = 14;
    int m = (flags & 0x400) != 0;
    int16_t local[14][9];
    for (int k = 0; k < n; k++) {
        /* A mirrored pose takes the angles of the partner joint and flips the Y and Z ones. The
           partner index must lie within the 14 records. */
        const Joint* src = m ? &j[j[k].mirror] : &j[k];
        int16_t ax = src->angle[0], ay = m ? (int16_t)-src->angle[1] : src->angle[1];
        int16_t az = m ? (int16_t)-src->angle[2] : src->angle[2];
        local_rotation(ax, ay, az, local[k]);
        /* Scales the middle column, the part that feeds the y result, in eighths: a scale of 8
           changes nothing and 4 halves it. */
        if (flags & 0x200000)
            for (int e = 1; e < 9; e += 3)
                local[k][e] = (int16_t)((local[k][e] * scale) / 8);
    }
    int16_t root[9], orient[9], half[9], tmp[9], base[9];
    ref_rotation("ZYX", root, tx, m ? (int16_t)-ty : ty, m ? (int16_t)-tz : tz);
    ref_rotation("ZXY", orient, pitch, heading, roll);
    int32_t up[3] = {q4096(mul(orient[3], h)), q4096(mul(orient[4], h)), q4096(mul(orient[5], h))};
    if (m) {
        ref_multiply(root, orient, base);
    } else {
        ref_rotation("Y", half, 0, 2048, 0);
        ref_multiply(half, orient, tmp);
        ref_multiply(root, tmp, base);
    }
    for (int k = 0; k < n; k++)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                /* Three products of 16-bit values can pass the signed 32-bit range, so the sum
                   wraps in unsigned arithmetic and is divided once. Each joint combines with the
                   base directly, and its parent matters only for its position. */
                int32_t sum = (int32_t)((uint32_t)(local[k][3 * r] * base[c]) + (uint32_t)(local[k][3 * r + 1] * base[3 + c]) +
                                        (uint32_t)(local[k][3 * r + 2] * base[6 + c]));
                transforms[k][3 * r + c] = (int16_t)d4096(sum);
            }
    /* The height h is taken off before the base rotation and returned as up along the tilted axis,
       so the root turns about a point h above the position. */
    int32_t off0[3] = {m ? neg32(j[0].offset[0]) : j[0].offset[0], sub32(j[0].offset[1], h), j[0].offset[2]};
    int32_t off1[3] = {m ? neg32(j[1].offset[0]) : j[1].offset[0], j[1].offset[1], j[1].offset[2]};
    int32_t p0[3], p1[3];
    carry_by(off0, base, p0);
    carry_by(off1, transforms[0], p1);
    translations[0][0] = add32(add32(pos[0], p0[0]), up[0]);
    translations[0][1] = add32(add32(add32(add32(add32(pos[1], p0[1]), neg32(clearance)), lift), up[1]), 0xA000);
    translations[0][2] = add32(add32(pos[2], p0[2]), up[2]);
    for (int c = 0; c < 3; c++)
        translations[1][c] = add32(translations[0][c], p1[c]);
    /* Joint 1 always hangs from joint 0, while later joints follow their parent index. A parent
       must come before its child, or its translation would still be from an earlier command.
       Offsets from joint 2 on are used without mirroring. */
    for (int k = 2; k < n; k++) {
        int32_t o[3];
        carry_by(j[k].offset, transforms[j[k].parent], o);
        for (int c = 0; c < 3; c++)
            translations[k][c] = add32(translations[j[k].parent][c], o[c]);
    }
    /* Scales the matrices from 4096 to 1024 for one. This has to come last, since carry_by divides
       by 4096 and would otherwise shrink the offsets to a quarter. */
    for (int k = 0; k < n; k++)
        for (int e = 0; e < 9; e++)
            transforms[k][e] = (int16_t)(transforms[k][e] / 4);
    for (int k = 0; k < 14; k++) {
        for (int e = 0; e < 9; e++)
            printf("%s%x", k || e ? " " : "", (unsigned)(uint16_t)transforms[k][e]);
        for (int c = 0; c < 3; c++)
            printf(" %x", (unsigned)translations[k][c]);
    }
}

/* dx dz heading speed divisor (high and low words) -> pitch bits, volume */
static void feedback(void) {
    int32_t dx = s32_arg(), dz = s32_arg();
    int16_t heading = (int16_t)s32_arg();
    int32_t speed = s32_arg();
    uint64_t bits = ((uint64_t)(uint32_t)s32_arg() << 32) | (uint32_t)s32_arg();
    double divisor;
    memcpy(&divisor, &bits, 8);
    int16_t direction = ref_angle_from_delta(dx, dz);
    /* The difference is folded twice into 0 to 0x400, so travelling straight backward counts as no
       slide: 0xD00 becomes 0x300, and 0x700 becomes 0x100. */
    int32_t slide = (direction - heading) & 0xFFF;
    if (slide > 0x800)
        slide = 0x1000 - slide;
    if (slide > 0x400)
        slide = (int16_t)(0x800 - slide);
    float single = (float)-slide;
    /* The division is done in double and rounded to float once. The result goes out as its bit
       pattern, so the comparison is exact. */
    float pitch = (float)((double)single / divisor);
    uint32_t pitch_bits;
    memcpy(&pitch_bits, &pitch, 4);
    /* The shifted speed is cut to 16 bits first and capped after that, so 0x80000 gives 128 and
       then 127. There is no lower bound. */
    int16_t volume = (int16_t)(speed >> 12);
    if (volume > 127)
        volume = 127;
    printf("%x %x", (unsigned)pitch_bits, (unsigned)(uint16_t)volume);
}

/* ---- the riding turn ---- */

/* The 64-bit quotient as the console's helper gives it: a zero divisor gives
 * -1 or 1, the most negative value over -1 itself. */
static int64_t quotient64(int64_t n, int64_t d) {
    /* C leaves division by zero and the overflowing division by -1 undefined, so both cases are
       settled before the ordinary quotient. */
    if (d == 0)
        return n < 0 ? 1 : -1;
    if (d == -1)
        return (int64_t)(0u - (uint64_t)n);
    return n / d;
}
static int32_t product32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

/* Returns a turn step on a circle of 4096, held to 128 either way: 0 to 128 for one direction, and
   3968 to 4095 for the other, which stand for -128 to -1. */
static int32_t riding_turn(int32_t speed, int32_t steer, int32_t carve, int32_t gain, int32_t stiff63,
                           int32_t stiff31) {
    int32_t vs = speed;
    /* Keeps the speed at least 0x4000 away from zero with its sign intact. A speed of exactly 0
       becomes -0x4000. */
    if (vs > 0 && vs < 0x4000)
        vs = 0x4000;
    if (vs <= 0 && vs > -0x4000)
        vs = -0x4000;
    const int32_t m = vs < 0 ? vs : neg32(vs);
    /* Blends linearly between the two stiffness values: carve 63 gives stiff63, 31 gives stiff31,
       and 47 lies halfway. */
    const int32_t k = add32(stiff63, product32(63 - carve, sub32(stiff31, stiff63)) / 32);
    /* No steering or no gain makes this 0 and ends with no turn. It is also the divisor below. */
    const int32_t g = product32(product32(-16, steer), gain) / 256;
    if (g == 0)
        return 0;
    /* As m is negative, subtracting 255 first makes the division round down: -16385 gives -65,
       where plain truncation would give -64. */
    const int32_t q = sub32(m, 255) / 256;
    const int64_t kq = (int64_t)k * (int64_t)q;
    const int64_t kqq = (int64_t)((uint64_t)kq * (uint64_t)(int64_t)q);
    int64_t r = quotient64(kqq, g);
    if (r == 0)
        return 0;
    /* Moves r a further 0xC0000 away from zero and then bounds it, so the cast to 32 bits below
       loses nothing. */
    r = (int64_t)((uint64_t)r + (uint64_t)(r > 0 ? 0xC0000 : -0xC0000));
    if (r > 0x10000000)
        r = 0x10000000;
    if (r < -0x10000000)
        r = -0x10000000;
    const int32_t a = ref_angle_between((int32_t)r, 0, 0, vs);
    /* Removes a quarter or three quarters of a circle depending on the sign of r, then wraps into
       0 to 4095 so that one pair of tests can limit both directions. */
    int32_t turn = (a - (r > 0 ? 1024 : 3072)) & 0xFFF;
    if (turn <= 2048) {
        if (turn > 128)
            turn = 128;
    } else if (turn < 3968) {
        turn = 3968;
    }
    return turn;
}

int main(void) {
    /* A blank line is skipped without an answer. An unknown command still prints a line, so later
       answers stay matched to their commands. */
    while (fgets(line, sizeof line, stdin)) {
        char* op = strtok(line, " \n");
        if (!op)
            continue;
        if (!strcmp(op, "tsin")) {
            table_arg(ref_sine_table, 4096);
            printf("ok");
        } else if (!strcmp(op, "tatan")) {
            table_arg(ref_arctangent_table, 641);
            printf("ok");
        } else if (!strcmp(op, "probes")) {
            for (int k = 0; k < 11; k++)
                for (int c = 0; c < 3; c++)
                    probe_table[k][c] = s32_arg();
            printf("ok");
        } else if (!strcmp(op, "terrain")) {
            terrain_kind = s32_arg();
            terrain_a = s32_arg();
            terrain_b = s32_arg();
            terrain_c = s32_arg();
            printf("ok");
        } else if (!strcmp(op, "vel")) {
            velocity();
        } else if (!strcmp(op, "clamp")) {
            clamp();
        } else if (!strcmp(op, "align")) {
            align();
        } else if (!strcmp(op, "joints")) {
            joints();
        } else if (!strcmp(op, "feedback")) {
            feedback();
        } else if (!strcmp(op, "turn")) {
            int32_t v[6];
            for (int k = 0; k < 6; k++)
                v[k] = s32_arg();
            printf("%x", (unsigned)riding_turn(v[0], v[1], v[2], v[3], v[4], v[5]));
        } else if (!strcmp(op, "proj")) {
            int32_t px = s32_arg(), py = s32_arg(), pz = s32_arg();
            int16_t pitch = (int16_t)s32_arg(), heading = (int16_t)s32_arg();
            int32_t top[3];
            projected(px, py, pz, pitch, heading, top);
            printf("%x %x %x", (unsigned)top[0], (unsigned)top[1], (unsigned)top[2]);
        } else {
            printf("unknown %s", op);
        }
        printf("\n");
    }
    return 0;
}
