/* A second, plain C implementation of the arithmetic sub-steps of a racer's
 * surface contact (a ground probe carried by the pitch and heading, the pitch
 * choice with its uneven pair merge, the body offset along the ground normal
 * and the root joint's model frame), on the kernel's reference math, built for
 * big-endian MIPS32 and run under qemu-mips. Each input line is one command
 * with hexadecimal operands and gives one output line of hexadecimal words. */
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
static int32_t arg(void) { return (int32_t)(uint32_t)strtoul(next_token(), NULL, 16); }
static void bytes_arg(void* out, size_t size) {
    const char* text = next_token();
    uint8_t* bytes = out;
    for (size_t k = 0; k < size && text[2 * k] && text[2 * k + 1]; k++) {
        char pair[3] = {text[2 * k], text[2 * k + 1], 0};
        bytes[k] = (uint8_t)strtoul(pair, NULL, 16);
    }
}

static int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t neg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
static int64_t mul(int32_t a, int32_t b) { return (int64_t)a * (int64_t)b; }
static int64_t div64(int64_t n, int64_t d) {
    if (d == 0)
        return n < 0 ? 1 : -1;
    if (d == -1)
        return (int64_t)(0u - (uint64_t)n);
    return n / d;
}
static int32_t lo(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
/* One product over 4096, toward zero, keeping the low word. */
static int32_t term(int32_t a, int32_t b) { return lo(div64(mul(a, b), 4096)); }

/* Component j of m . e: each product divided on its own, the sum wrapping. */
static void carry(const int16_t* m, const int32_t* e, int32_t* out) {
    for (int j = 0; j < 3; j++) {
        int32_t sum = 0;
        for (int i = 0; i < 3; i++)
            sum = add32(sum, term(m[3 * i + j], e[i]));
        out[j] = sum;
    }
}

static void print_words(const int32_t* w, int n) {
    for (int k = 0; k < n; k++)
        printf(k ? " %x" : "%x", (unsigned)w[k]);
}

static void probe(void) {
    int16_t pitch = (int16_t)arg(), heading = (int16_t)arg();
    int32_t e[3], out[3], res[3];
    for (int k = 0; k < 3; k++)
        e[k] = arg();
    int32_t px = arg(), pz = arg(), base = arg();
    int16_t m[9];
    ref_rotation("XY", m, pitch, heading, 0);
    carry(m, e, out);
    res[0] = add32(out[0], px);
    res[1] = add32(out[1], base);
    res[2] = add32(out[2], pz);
    print_words(res, 3);
}

static int32_t mean(int32_t a, int32_t b) { return lo(div64((int64_t)a + (int64_t)b, 2)); }

static void pitch_choice(void) {
    int32_t h[6], top[6], d[6];
    for (int k = 0; k < 6; k++)
        h[k] = arg();
    for (int k = 0; k < 6; k++)
        top[k] = arg();
    for (int k = 0; k < 6; k++)
        d[k] = arg();
    int32_t hl = arg(), base = arg();
    /* The first pair keeps its own d and reports the larger one apart; the
     * second takes d, top and h; the third d and top only. */
    int32_t first = d[0] > d[1] ? d[0] : d[1];
    if (d[0] < d[1]) {
        top[0] = top[1];
        h[0] = h[1];
    }
    if (d[2] < d[3]) {
        d[2] = d[3];
        top[2] = top[3];
        h[2] = h[3];
    }
    if (d[4] < d[5]) {
        d[4] = d[5];
        top[4] = top[5];
    }
    int32_t changes = 0, pitch = 0;
    if (first >= 0 && d[2] >= 0) {
        changes = 1;
        pitch = ref_angle_from_delta(sub32(top[2], top[0]), lo(-2 * (int64_t)hl)) & 0xFFF;
        base = mean(top[0], top[2]);
    } else if (first >= 0) {
        changes = 1;
        pitch = ref_angle_from_delta(sub32(top[4], top[0]), neg32(hl)) & 0xFFF;
        base = top[4];
    } else if (d[2] >= 0) {
        changes = 1;
        pitch = ref_angle_from_delta(sub32(top[2], top[4]), neg32(hl)) & 0xFFF;
        base = top[4];
    }
    int32_t out[3] = {changes, pitch, base};
    print_words(out, 3);
    printf(" ");
    print_words(h, 6);
    printf(" ");
    print_words(top, 6);
    printf(" ");
    print_words(d, 6);
}

static void body(void) {
    int16_t pitch = (int16_t)arg(), heading = (int16_t)arg(), roll = (int16_t)arg();
    int32_t height = arg();
    int16_t m[9];
    ref_rotation("ZXY", m, pitch, heading, roll);
    int32_t out[3] = {term(m[3], height), term(m[4], height), term(m[5], height)};
    print_words(out, 3);
}

static void model(void) {
    int32_t mirrored = arg();
    int16_t pitch = (int16_t)arg(), heading = (int16_t)arg(), roll = (int16_t)arg();
    int16_t mx = (int16_t)arg(), my = (int16_t)arg(), mz = (int16_t)arg();
    int16_t ax = (int16_t)arg(), ay = (int16_t)arg(), az = (int16_t)arg();
    int32_t ox = arg(), oy = arg(), oz = arg(), height = arg();
    int16_t m[9], a[9], y[9], t[9], n[9], r[9], f[9];
    int32_t v[3];
    ref_rotation("ZXY", m, pitch, heading, roll);
    if (mirrored) {
        ref_rotation("ZYX", a, mx, (int16_t)-my, (int16_t)-mz);
        ref_multiply(a, m, n);
        v[0] = neg32(ox);
        v[1] = sub32(oy, height);
        v[2] = oz;
        ref_rotation("XYZ", r, ax, (int16_t)-ay, (int16_t)-az);
    } else {
        ref_rotation("ZYX", a, mx, my, mz);
        ref_rotation("Y", y, 0, 0x800, 0);
        ref_multiply(y, m, t);
        ref_multiply(a, t, n);
        v[0] = ox;
        v[1] = sub32(oy, height);
        v[2] = oz;
        ref_rotation("XYZ", r, ax, ay, az);
    }
    int32_t out[12];
    for (int j = 0; j < 3; j++) {
        int64_t sum = mul(n[j], v[0]) + mul(n[3 + j], v[1]) + mul(n[6 + j], v[2]);
        out[j] = lo(div64(sum, 4096));
    }
    ref_multiply(r, n, f);
    for (int k = 0; k < 9; k++)
        out[3 + k] = f[k];
    print_words(out, 12);
}

int main(void) {
    while (fgets(line, sizeof line, stdin)) {
        char* op = strtok(line, " \n");
        if (!op)
            continue;
        if (!strcmp(op, "tsin")) {
            bytes_arg(ref_sine_table, sizeof ref_sine_table);
            printf("ok");
        } else if (!strcmp(op, "tatan")) {
            bytes_arg(ref_arctangent_table, sizeof ref_arctangent_table);
            printf("ok");
        } else if (!strcmp(op, "probe")) {
            probe();
        } else if (!strcmp(op, "pitch")) {
            pitch_choice();
        } else if (!strcmp(op, "body")) {
            body();
        } else if (!strcmp(op, "model")) {
            model();
        } else {
            fprintf(stderr, "unknown command %s\n", op);
            return 2;
        }
        printf("\n");
    }
    return 0;
}
