/* A second, plain C implementation of the race cameras' transform builders and
 * of the follow and chase updates, written from the game's rules, built for
 * big-endian MIPS32 and run under qemu-mips. It stands on the kernel math
 * reference (fixed_math.c). One command a line, hexadecimal operands, records
 * as big-endian byte strings; one answer line per command:
 *   tsin BYTES | tatan BYTES | ttpl BYTES     the ROM tables -> ok
 *   lookat CAMERA | angles CAMERA             -> CAMERA
 *   follow CAMERA RACER FROZEN GROUND         -> CAMERA
 *   chase CAMERA INDEX COUNT R0 R1 R2 R3 OFFSETS ORDER EXIT FROZEN -> CAMERA HANDOVER
 * where RACER is position, projected position (s32 x 3 each), heading (s16
 * as a word), state flags (word). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../../kernel/mips_reference/reference.h"

/* The record is filled from and printed as raw bytes, so field order, padding and the target's
   big-endian layout are all part of the protocol. Adding, resizing or moving a field shifts
   everything after it. The unused fields keep the later ones at their offsets and are echoed back
   unchanged. */
typedef struct {
    uint16_t index;
    int16_t mode, pitch, yaw, spare;
    uint16_t unused0;
    int32_t target[3], position[3];
    int32_t distance, lift;
    uint32_t update;
    FixedTransform view;
    uint32_t orientation[16];
    uint16_t unused1;
    int16_t orbit;
    int32_t focus[3];
    int16_t step;
    uint16_t unused2;
    int32_t pan_speed, pan_height;
    int8_t view_state;
    uint8_t unused3[3];
} Camera;
_Static_assert(sizeof(Camera) == 0xB0, "the camera record is 176 bytes");

typedef struct {
    int32_t position[3], projected[3];
    int32_t heading;
    uint32_t flags;
} Racer;

static char line[1 << 16];

/* Continues the strtok scan that main starts on the command line, so operands must be read in
   exactly the order they are written. A missing one ends the program with status 2. */
static char* token(void) {
    char* t = strtok(NULL, " \n");
    if (!t) {
        fprintf(stderr, "missing operand\n");
        exit(2);
    }
    return t;
}
static uint32_t word(void) { return (uint32_t)strtoul(token(), NULL, 16); }
static void bytes(void* dst, size_t n) {
    const char* text = token();
    if (strlen(text) != 2 * n) {
        fprintf(stderr, "%u bytes expected\n", (unsigned)n);
        exit(2);
    }
    for (size_t k = 0; k < n; k++) {
        char pair[3] = {text[2 * k], text[2 * k + 1], 0};
        ((uint8_t*)dst)[k] = (uint8_t)strtoul(pair, NULL, 16);
    }
}
/* Heading is cut to 16 bits and sign-extended, so FFFF reads as -1. */
static void racer(Racer* r) {
    for (int j = 0; j < 3; j++) r->position[j] = (int32_t)word();
    for (int j = 0; j < 3; j++) r->projected[j] = (int32_t)word();
    r->heading = (int16_t)(uint16_t)word();
    r->flags = word();
}
static void put_camera(const Camera* c) {
    for (size_t k = 0; k < sizeof *c; k++) printf("%02x", ((const uint8_t*)c)[k]);
}

/* Going through unsigned makes overflow wrap as the machine's registers do; plain signed overflow
   would be undefined in C. */
static int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t neg(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
/* The arithmetic shift rounds down, so the result depends on direction. From 10 towards 13 it
   gives 11, then 12, and stays there; from 13 towards 10 it gives 11, then 10. */
static int32_t halve(int32_t v, int32_t goal) { return add(v, sub(goal, v) >> 1); }
/* Widened before multiplying, so each square is at most 2^62 and a sum of three still fits in 64
   unsigned bits. */
static uint64_t sq(int32_t a) { return (uint64_t)((int64_t)a * a); }
/* The runtime's 64-bit divide: toward zero, a zero divisor gives -1 or 1. */
static int64_t div64(int64_t n, int64_t d) {
    if (d == 0) return n < 0 ? 1 : -1;
    /* Negating as unsigned avoids the overflow trap of the most negative value divided by -1. */
    if (d == -1) return (int64_t)(0 - (uint64_t)n);
    return n / d;
}
static int32_t mul_div(int32_t a, int32_t b, int32_t d) { return (int32_t)div64((int64_t)a * b, d); }

/* Builds pitch, yaw, view and orientation from position, target and lift, and leaves those three
   unchanged. Matrix entries use 4096 for 1.0. */
static void look_at(Camera* c) {
    FixedTransform t1, t2, t3;
    ref_init_fixed_transform(&t1);
    ref_init_fixed_transform(&t2);
    int32_t dx = sub(c->position[0], c->target[0]);
    int32_t dz = sub(c->position[2], c->target[2]);
    int32_t dy = add(sub(c->position[1], c->target[1]), 0x40000);
    int32_t h = (int32_t)ref_isqrt64(sq(dx) + sq(dz));
    int32_t d = (int32_t)ref_isqrt64(sq(h) + sq(dy));
    c->pitch = ref_angle_between(0, 0, h, neg(dy));
    /* With h = 3 and dy = 4, d is 5, so s = 16384 / 5 = 3276 and k = 12288 / 5 = 2457, both
       truncated. When d is zero there is no direction and the matrix stays as initialised; the yaw
       step does the same for h. */
    if (d != 0) {
        int32_t s = mul_div(dy, 4096, d), k = mul_div(h, 4096, d);
        t1.m[1][1] = (int16_t)k;
        t1.m[1][2] = (int16_t)s;
        t1.m[2][1] = (int16_t)neg(s);
        t1.m[2][2] = (int16_t)k;
    }
    c->yaw = (int16_t)(-ref_angle_between(0, 0, dx, dz));
    if (h != 0) {
        int32_t s = mul_div(dx, 4096, h), k = mul_div(dz, 4096, h);
        t2.m[0][0] = (int16_t)k;
        t2.m[0][2] = (int16_t)s;
        t2.m[2][0] = (int16_t)neg(s);
        t2.m[2][2] = (int16_t)k;
    }
    ref_multiply(&t2.m[0][0], &t1.m[0][0], &c->view.m[0][0]);
    /* Swapping the sine terms transposes each rotation, and multiplying them in the opposite order
       gives the inverse rotation. This must follow the view product, which needs the untransposed
       matrices. */
    int16_t x = t1.m[1][2];
    t1.m[1][2] = t1.m[2][1];
    t1.m[2][1] = x;
    x = t2.m[0][2];
    t2.m[0][2] = t2.m[2][0];
    t2.m[2][0] = x;
    ref_multiply(&t1.m[0][0], &t2.m[0][0], &t3.m[0][0]);
    for (int j = 0; j < 3; j++) {
        /* An entry of 4096 contributes lift / 16, so a lift of 0x960000 moves the eye by 0x96000
           along row 1. The shift goes only into the view translation, not into position. */
        int32_t e = (int32_t)div64((int64_t)t3.m[1][j] * c->lift, 65536);
        c->view.t[j] = neg(add(c->position[j], e));
        t3.t[j] = 0;
    }
    ref_pack(&t3, c->orientation);
}

/* Here pitch and yaw are inputs, and target and lift are not used. The view takes the negated
   angles in reverse axis order, which undoes the rotation in l; l also turns the distance along z
   into an offset for the translation. */
static void from_angles(Camera* c) {
    ref_rotation("YX", &c->view.m[0][0], (int16_t)-c->pitch, (int16_t)-c->yaw, 0);
    FixedTransform l;
    ref_rotation("XY", &l.m[0][0], c->pitch, c->yaw, 0);
    l.t[0] = l.t[1] = l.t[2] = 0;
    Vec3i in = {0, 0, neg(c->distance)}, out;
    ref_transform_vec(&l.m[0][0], &in, &out);
    c->view.t[0] = sub(out.x, c->position[0]);
    c->view.t[1] = sub(out.y, c->position[1]);
    c->view.t[2] = sub(out.z, c->position[2]);
    ref_pack(&l, c->orientation);
}

static void follow(Camera* c, const Racer* r, int frozen, int32_t ground) {
    if (!frozen) {
        for (int j = 0; j < 3; j++) c->target[j] = halve(c->target[j], r->projected[j]);
        int32_t p[3], d[3];
        for (int j = 0; j < 3; j++) {
            p[j] = c->position[j];
            d[j] = sub(c->target[j], p[j]);
        }
        int32_t h = (int32_t)ref_isqrt64(sq(d[0]) + sq(d[2]));
        /* A camera straight above or below the target has no horizontal direction, so z is chosen.
           The scaling below then turns d[2] = 1 into 0x400000. */
        if (h == 0) {
            d[2] = 1;
            h = 1;
        }
        if (h < 0x400000) {
            d[0] = mul_div(d[0], 0x400000, h);
            d[2] = mul_div(d[2], 0x400000, h);
            p[0] = sub(c->target[0], d[0]);
            p[2] = sub(c->target[2], d[2]);
        }
        /* The full distance is held in a band 0x8000 wide that moves in as c->distance grows. At
           distance 0 a D of 0x500000 is cut to 0x460000. At 0x280000 the upper limit is 0x1E0000,
           so this step overrides the 0x400000 horizontal minimum applied above. */
        int32_t D = (int32_t)ref_isqrt64(sq(d[0]) + sq(d[1]) + sq(d[2]));
        int32_t l1 = sub(0x460000, c->distance), l2 = sub(0x458000, c->distance);
        int32_t to = D > l1 ? l1 : (D < l2 ? l2 : 0);
        if (D > l1 || D < l2) {
            for (int j = 0; j < 3; j++) {
                d[j] = mul_div(d[j], to, D);
                p[j] = sub(c->target[j], d[j]);
            }
        }
        /* Applied after the distance band, so the height limit wins even if it leaves the camera
           outside the band. */
        if (!(r->flags & 0x1000) && p[1] < sub(ground, 0x40000)) p[1] = sub(ground, 0x40000);
        for (int j = 0; j < 3; j++) c->position[j] = p[j];
        /* Lift rises by at most 0x96000 an update, 32 updates from 0 to 0x12C0000, but falls by a
           sixth of the gap. Division truncates, so a fall stops once the gap is under 6. */
        int32_t step = sub((r->flags & 0x800) ? 0 : 0x12C0000, c->lift);
        if (step >= 0x96001) step = 0x96000;
        if (step < 0) step /= 6;
        c->lift = add(c->lift, step);
        /* The mirror of lift: distance grows by a sixth of the gap and shrinks by at most 0x14000.
           It changes after the band was computed, so it first counts in the next update, while the
           new lift is used by look_at at once. */
        step = sub((r->flags & 0x800) ? 0x280000 : 0, c->distance);
        if (step < -0x14000) step = -0x14000;
        if (step > 0) step /= 6;
        c->distance = add(c->distance, step);
    }
    /* Done even when frozen, so focus and the matrices are still refreshed. */
    for (int j = 0; j < 3; j++) c->focus[j] = r->position[j];
    look_at(c);
}

/* Orbits the target towards the first free sector in order's preference. index and count must stay
   within the racers array. Returns 1 only when not frozen and bit 0x20 of exit_code is set. */
static int chase(Camera* c, const Racer* racers, int count, const int16_t* offsets, const uint8_t* order,
                 uint32_t exit_code, int frozen) {
    const Racer* r = &racers[c->index];
    int handover = 0;
    if (!frozen) {
        for (int j = 0; j < 3; j++) c->target[j] = halve(c->target[j], r->projected[j]);
        int16_t b = (int16_t)(r->heading - 0x300);
        uint32_t mask = 0;
        for (int j = 0; j < count; j++) {
            if (j == c->index) continue;
            int32_t dx = sub(r->position[0], racers[j].position[0]);
            int32_t dz = sub(r->position[2], racers[j].position[2]);
            /* Compares squares to avoid a root: 3600 << 32 is (60 * 65536) squared, so only racers
               nearer than 0x3C0000 horizontally count. */
            if ((int64_t)(sq(dx) + sq(dz)) < (int64_t)3600 << 32) {
                int32_t a = ref_angle_from_delta(dx, dz);
                /* A turn is 4096 units, split into eight sectors of 512. Adding 0x900, half a turn
                   plus half a sector, centres sector 0 on a = b + 0x800: that gives 0x1100, masked
                   to 0x100, sector 0. With a = b the sector is 4. */
                mask |= 1u << ((((uint32_t)(a - b + 0x900)) & 0xFFF) >> 9);
            }
        }
        /* If all eight entries are blocked, slot ends at 8 and picks the ninth offset, which is
           why offsets is one longer than order. */
        int slot = 0;
        while (slot < 8 && (mask & (1u << (order[slot] & 31)))) slot++;
        int16_t w = (int16_t)(b + offsets[slot]);
        int16_t q = ref_angle_between(c->target[0], c->target[2], c->position[0], c->position[2]);
        /* Takes the shorter way round, at most 32 units an update. With w = 100 and q = 4000 the
           difference masks to 196 and is cut to 32; with w = 4000 and q = 100, 3900 becomes -196
           and then -32. */
        int32_t t = (w - q) & 0xFFF;
        if (t > 2048) t -= 4096;
        if (t > 32) t = 32;
        if (t < -32) t = -32;
        c->orbit = (int16_t)(q + t);
        /* Radius is measured before position is overwritten, then moves half way to 0x300000:
           0x500000 becomes 0x400000. */
        int32_t h = (int32_t)ref_isqrt64(sq(sub(c->position[0], c->target[0])) + sq(sub(c->position[2], c->target[2])));
        int32_t radius = add(h, sub(0x300000, h) >> 1);
        c->position[0] = add(c->target[0], mul_div(ref_fixed_sine(c->orbit), neg(radius), 4096));
        c->position[2] = add(c->target[2], mul_div(ref_fixed_cosine(c->orbit), neg(radius), 4096));
        c->position[1] = halve(c->position[1], c->target[1]);
        c->lift = halve(c->lift, 0x960000);
        handover = (exit_code & 0x20) != 0;
    }
    for (int j = 0; j < 3; j++) c->focus[j] = r->position[j];
    look_at(c);
    return handover;
}

int main(void) {
    while (fgets(line, sizeof line, stdin)) {
        const char* op = strtok(line, " \n");
        if (!op) continue;
        Camera c;
        if (!strcmp(op, "tsin") || !strcmp(op, "tatan") || !strcmp(op, "ttpl")) {
            /* The second letter tells the three table commands apart. Tables are stored in the
               math reference's globals, so they stay loaded for later lines. */
            if (op[1] == 's') {
                bytes(ref_sine_table, sizeof ref_sine_table);
            } else if (op[1] == 'a') {
                bytes(ref_arctangent_table, sizeof ref_arctangent_table);
            } else {
                bytes(ref_transform_template, sizeof ref_transform_template);
            }
            printf("ok");
        } else if (!strcmp(op, "lookat") || !strcmp(op, "angles")) {
            bytes(&c, sizeof c);
            if (op[0] == 'l') look_at(&c);
            else from_angles(&c);
            put_camera(&c);
        } else if (!strcmp(op, "follow")) {
            Racer r;
            bytes(&c, sizeof c);
            racer(&r);
            int frozen = (int)word();
            int32_t ground = (int32_t)word();
            follow(&c, &r, frozen, ground);
            put_camera(&c);
        } else if (!strcmp(op, "chase")) {
            Racer racers[4];
            int16_t offsets[9];
            uint8_t order[8];
            bytes(&c, sizeof c);
            /* Count is a signed byte, so FF reads as -1 and the neighbour loop does not run. Four
               racers must be given whatever the count. */
            int count = (int8_t)(uint8_t)word();
            for (int k = 0; k < 4; k++) racer(&racers[k]);
            bytes(offsets, sizeof offsets);
            bytes(order, sizeof order);
            uint32_t exit_code = word();
            int frozen = (int)word();
            int handover = chase(&c, racers, count, offsets, order, exit_code, frozen);
            put_camera(&c);
            printf(" %d", handover);
        } else {
            fprintf(stderr, "unknown command %s\n", op);
            return 2;
        }
        printf("\n");
    }
    return 0;
}
