/* A second, plain C implementation of the item projectiles' launch from the
 * owner racer and of their flight step over the course, on the kernel math
 * reference (its sine, vector transform and square root), built for big-endian
 * MIPS32 and run under qemu-mips. The course is a plane both sides define
 * alike: height y0 + k (z - z0), with k a whole number, so no rounding enters
 * it. Each input line is one command with hexadecimal operands and gives
 * exactly one output line. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../../kernel/mips_reference/reference.h"

static char line[1 << 16];

static char* next_token(void) {
    char* token = strtok(NULL, " \n");
    if (!token) {
        fprintf(stderr, "missing operand\n");
        exit(2);
    }
    return token;
}
static int32_t s32_arg(void) { return (int32_t)(uint32_t)strtoul(next_token(), NULL, 16); }
static void table_arg(int16_t* out, int count) {
    const char* text = next_token();
    for (int k = 0; k < count; k++) {
        char digits[5] = {text[4 * k], text[4 * k + 1], text[4 * k + 2], text[4 * k + 3], 0};
        out[k] = (int16_t)(uint16_t)strtoul(digits, NULL, 16);
    }
}

static int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t neg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
static int32_t lo(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
/* The 64-bit division rounds toward zero, as C's does; the one quotient C
 * leaves undefined (the most negative value by -1) wraps as the console's does. */
static int64_t div64(int64_t n, int64_t d) {
    if (n == INT64_MIN && d == -1)
        return n;
    return n / d;
}

/* ---- the course ---- */

static int32_t plane_y0, plane_z0, plane_k;
static int32_t course_height(int32_t z) { return add32(plane_y0, lo((int64_t)plane_k * sub32(z, plane_z0))); }

/* ---- the launch ----
 * operands: the part transform's nine rotation entries and its translation,
 * the owner's state flags, heading, vertical velocity and section hint, the
 * launch speed S. Prints the speed, vertical velocity, heading, position x y z
 * and section hint the launch leaves. */
static void launch(void) {
    int16_t m[9];
    for (int k = 0; k < 9; k++)
        m[k] = (int16_t)s32_arg();
    int32_t t[3];
    for (int k = 0; k < 3; k++)
        t[k] = s32_arg();
    uint32_t flags = (uint32_t)s32_arg();
    int16_t heading = (int16_t)s32_arg();
    int32_t owner_vy = s32_arg();
    int16_t hint = (int16_t)s32_arg();
    int32_t s = s32_arg();

    int rear = (flags & 0x400) != 0;
    Vec3i forward = {rear ? -4096 : 4096, 0, 0}, d;
    ref_transform_vec(m, &forward, &d);
    uint64_t squares = (uint64_t)((int64_t)d.x * d.x) + (uint64_t)((int64_t)d.z * d.z);
    int64_t len = (int64_t)ref_isqrt64(squares);
    int32_t vy = len != 0 ? lo(div64((int64_t)s * d.y, len)) : neg32(s);
    int32_t speed = neg32(s);
    vy = add32(vy, owner_vy);
    int16_t h = (int16_t)(uint16_t)((uint16_t)heading + (rear ? 0x800 : 0));
    Vec3i offset = {rear ? -0x100000 : 0x100000, 0x280000, 0}, p;
    ref_transform_vec(m, &offset, &p);
    printf("%x %x %x %x %x %x %x", (unsigned)speed, (unsigned)vy, (unsigned)(uint16_t)h, (unsigned)add32(p.x, t[0]),
           (unsigned)add32(p.y, t[1]), (unsigned)add32(p.z, t[2]), (unsigned)(uint16_t)hint);
}

/* ---- the flight step ----
 * operands: heading, speed, position x y z, vertical velocity. Prints vx, vz,
 * position x y z, vertical velocity. */
static void move(void) {
    int16_t heading = (int16_t)s32_arg();
    int32_t speed = s32_arg();
    int32_t x = s32_arg(), y = s32_arg(), z = s32_arg();
    int32_t vy = s32_arg();

    int32_t s = ref_fixed_sine(heading), c = ref_fixed_cosine(heading);
    int32_t vx = lo(div64((int64_t)s * speed, 4096));
    int32_t vz = lo(div64((int64_t)c * speed, 4096));
    int32_t old_y = y;
    x = add32(x, vx);
    y = add32(y, vy);
    z = add32(z, vz);
    int32_t floor = add32(course_height(z), 0xA0000);
    if (floor > y)
        y = floor;
    vy = sub32(sub32(y, old_y), 0x20000);
    printf("%x %x %x %x %x %x", (unsigned)vx, (unsigned)vz, (unsigned)x, (unsigned)y, (unsigned)z, (unsigned)vy);
}

int main(void) {
    while (fgets(line, sizeof line, stdin)) {
        char* op = strtok(line, " \n");
        if (!op)
            continue;
        if (!strcmp(op, "tsin")) {
            table_arg(ref_sine_table, 4096);
            printf("ok");
        } else if (!strcmp(op, "plane")) {
            plane_y0 = s32_arg();
            plane_z0 = s32_arg();
            plane_k = s32_arg();
            printf("ok");
        } else if (!strcmp(op, "launch")) {
            launch();
        } else if (!strcmp(op, "move")) {
            move();
        } else {
            printf("unknown %s", op);
        }
        printf("\n");
    }
    return 0;
}
