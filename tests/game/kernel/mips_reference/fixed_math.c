/* Fixed-point angles, rotations, transforms, console matrix packing, XZ headings
 * and the integer square root, written plainly from the game's rules. Divisions
 * use C's truncating division (the host code uses shifts), and makeFixedRotationXYZ
 * goes through two products (the host forms it directly). */
#include <string.h>

#include "reference.h"

/* Turns table sines into axis matrices, multiplies those into named rotation orders, and applies
   the results to row vectors as 3x3 matrices with a translation. An angle of 4096 is a full turn
   and a matrix entry of 4096 is one, so products are divided by 4096 to return to scale. Packing
   then changes this scale to 16.16; the heading and square root routines stand apart. The tables
   start as zeros and must be loaded before sines, headings or the template are used. */
int16_t ref_sine_table[4096];
int16_t ref_arctangent_table[641];
uint8_t ref_transform_template[32];
double ref_degrees_to_radians;

static int32_t t32(int32_t p) { return p / 4096; }
static int64_t t64(int64_t p) { return p / 4096; }

int16_t ref_fixed_sine(int32_t angle) {
    uint32_t a = (uint32_t)angle & 0xFFF;
    /* The quarter turns bypass the table because an int16_t entry cannot reach one: 32767 >> 3 is
       4095, not 4096. */
    if (a == 1024) return 4096;
    if (a == 3072) return -4096;
    return (int16_t)(ref_sine_table[a] >> 3);
}

int16_t ref_fixed_cosine(int32_t angle) { return ref_fixed_sine((int32_t)(((uint32_t)angle + 1024) & 0xFFF)); }

void ref_init_fixed_transform(FixedTransform* out) {
    const uint32_t* src = (const uint32_t*)ref_transform_template;
    uint32_t* dst = (uint32_t*)out;
    for (int k = 0; k < 8; k++) dst[k] = src[k];
}

void ref_multiply(const int16_t* a, const int16_t* b, int16_t* out) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            /* Each product is truncated before the sum, so two products of 4095 give 0 + 0, not
               8190 / 4096 = 1. When out is a or b, later elements read ones already written, which
               makes the i, j order part of the result. */
            int32_t sum = t32(a[3 * i + 2] * b[6 + j]);
            sum += t32(a[3 * i + 0] * b[0 + j]);
            sum += t32(a[3 * i + 1] * b[3 + j]);
            out[3 * i + j] = (int16_t)sum;
        }
    }
}

static void rot_x(int16_t* m, int16_t angle) {
    int16_t s = ref_fixed_sine(angle), c = ref_fixed_cosine(angle);
    int16_t r[9] = {4096, 0, 0, 0, c, s, 0, (int16_t)-s, c};
    memcpy(m, r, sizeof r);
}

static void rot_y(int16_t* m, int16_t angle) {
    int16_t s = ref_fixed_sine(angle), c = ref_fixed_cosine(angle);
    int16_t r[9] = {c, 0, (int16_t)-s, 0, 4096, 0, s, 0, c};
    memcpy(m, r, sizeof r);
}

static void rot_z(int16_t* m, int16_t angle) {
    int16_t s = ref_fixed_sine(angle), c = ref_fixed_cosine(angle);
    int16_t r[9] = {c, s, 0, (int16_t)-s, c, 0, 0, 0, 4096};
    memcpy(m, r, sizeof r);
}

/* With row vectors the left factor acts first, so f's rotation is applied before g's. */
static void product2(int16_t* out, void (*f)(int16_t*, int16_t), int16_t fa, void (*g)(int16_t*, int16_t),
                     int16_t ga) {
    int16_t a[9], b[9];
    f(a, fa);
    g(b, ga);
    ref_multiply(a, b, out);
}

static void product3(int16_t* out, void (*f)(int16_t*, int16_t), int16_t fa, void (*g)(int16_t*, int16_t),
                     int16_t ga, void (*h)(int16_t*, int16_t), int16_t ha) {
    int16_t inner[9], c[9];
    product2(inner, f, fa, g, ga);
    h(c, ha);
    ref_multiply(inner, c, out);
}

static void rot_zxy(int16_t* m, int16_t x, int16_t y, int16_t z) {
    int32_t sx = ref_fixed_sine(x), cx = ref_fixed_cosine(x);
    int32_t sy = ref_fixed_sine(y), cy = ref_fixed_cosine(y);
    int32_t sz = ref_fixed_sine(z), cz = ref_fixed_cosine(z);
    /* Closed form of Z times X times Y. Only u and v are truncated early; the two-term entries are
       summed first and divided once, so product3 could differ in the last unit. */
    int32_t u = t32(sz * sx), v = t32(cz * sx);
    m[0] = (int16_t)t32(cz * cy + u * sy);
    m[1] = (int16_t)t32(sz * cx);
    m[2] = (int16_t)t32(u * cy - cz * sy);
    m[3] = (int16_t)t32(v * sy - sz * cy);
    m[4] = (int16_t)t32(cz * cx);
    m[5] = (int16_t)t32(sz * sy + v * cy);
    m[6] = (int16_t)t32(cx * sy);
    m[7] = (int16_t)-sx;
    m[8] = (int16_t)t32(cx * cy);
}

/* Letters give the multiplication order, while the angles stay in x, y, z order and those not
   named are ignored. An unknown name returns -1 and leaves out untouched. */
int ref_rotation(const char* name, int16_t* out, int16_t x, int16_t y, int16_t z) {
    if (!strcmp(name, "X")) rot_x(out, x);
    else if (!strcmp(name, "Y")) rot_y(out, y);
    else if (!strcmp(name, "Z")) rot_z(out, z);
    else if (!strcmp(name, "XY")) product2(out, rot_x, x, rot_y, y);
    else if (!strcmp(name, "YX")) product2(out, rot_y, y, rot_x, x);
    else if (!strcmp(name, "XZ")) product2(out, rot_x, x, rot_z, z);
    else if (!strcmp(name, "ZX")) product2(out, rot_z, z, rot_x, x);
    else if (!strcmp(name, "ZY")) product2(out, rot_z, z, rot_y, y);
    else if (!strcmp(name, "XYZ")) product3(out, rot_x, x, rot_y, y, rot_z, z);
    else if (!strcmp(name, "XZY")) product3(out, rot_x, x, rot_z, z, rot_y, y);
    else if (!strcmp(name, "YZX")) product3(out, rot_y, y, rot_z, z, rot_x, x);
    else if (!strcmp(name, "ZYX")) product3(out, rot_z, z, rot_y, y, rot_x, x);
    else if (!strcmp(name, "ZXY")) rot_zxy(out, x, y, z);
    else return -1;
    return 0;
}

/* T(entry x value) on its low 32 bits. */
static uint32_t term(int16_t entry, int32_t value) { return (uint32_t)t64((int64_t)entry * value); }

/* Carries a's translation through b's matrix, then adds b's own. Unsigned sums make overflow wrap.
   With out equal to a, each new t[j] is read by the following columns, so the loop order counts. */
void ref_compose_translation(const FixedTransform* a, const FixedTransform* b, FixedTransform* out) {
    for (int j = 0; j < 3; j++) {
        uint32_t sum = term(b->m[1][j], a->t[1]) + term(b->m[0][j], a->t[0]) + term(b->m[2][j], a->t[2]);
        out->t[j] = (int32_t)sum;
    }
    for (int j = 0; j < 3; j++) out->t[j] = (int32_t)((uint32_t)out->t[j] + (uint32_t)b->t[j]);
}

void ref_compose(const FixedTransform* a, const FixedTransform* b, FixedTransform* out) {
    ref_compose_translation(a, b, out);
    ref_multiply(&a->m[0][0], &b->m[0][0], &out->m[0][0]);
}

void ref_scale_quarter(int16_t* m) {
    /* Division rounds toward zero: -7 becomes -1, where a shift would give -2. */
    for (int k = 0; k < 9; k++) m[k] = (int16_t)(m[k] / 4);
}

void ref_transform_vec(const int16_t* m, const Vec3i* in, Vec3i* out) {
    int32_t* o = &out->x;
    for (int j = 0; j < 3; j++) {
        uint32_t sum = term(m[3 + j], in->y) + term(m[0 + j], in->x) + term(m[6 + j], in->z);
        o[j] = (int32_t)sum;
    }
}

/* Element e (16.16) of the console matrix: integer half in hi[], fraction in lo[]. */
static void put_element(uint16_t* hi, uint16_t* lo, int index, int32_t e) {
    /* For example, -0.5 is 0xFFFF8000 and splits into 0xFFFF and 0x8000. */
    hi[index] = (uint16_t)((uint32_t)e >> 16);
    lo[index] = (uint16_t)((uint32_t)e & 0xFFFF);
}

void ref_pack(const FixedTransform* src, uint32_t* dst) {
    uint16_t* hi = (uint16_t*)dst;
    uint16_t* lo = (uint16_t*)(dst + 8);
    for (int i = 0; i < 3; i++) {
        /* Shifting by 4 turns 4096 into 65536, which is one in 16.16. The unsigned cast keeps the
           shift defined for negative entries. */
        for (int j = 0; j < 3; j++) put_element(hi, lo, 4 * i + j, (int32_t)((uint32_t)(int32_t)src->m[i][j] << 4));
        put_element(hi, lo, 4 * i + 3, 0);
    }
    /* Translations are stored unscaled, so their units are already 1/65536. */
    for (int j = 0; j < 3; j++) put_element(hi, lo, 12 + j, src->t[j]);
    put_element(hi, lo, 15, 0x10000);
}

void ref_set_packed_translation(uint32_t* dst, const Vec3i* v) {
    uint16_t* hi = (uint16_t*)dst;
    uint16_t* lo = (uint16_t*)(dst + 8);
    put_element(hi, lo, 12, v->x);
    put_element(hi, lo, 13, v->y);
    put_element(hi, lo, 14, v->z);
    put_element(hi, lo, 15, 0x10000);
}

/* Callers pass 0 <= n <= d with d above zero, which keeps the index within 0 to 640. The product
   needs 64 bits because n can reach 2^31. */
static int32_t atan_ratio(int64_t n, int64_t d) { return ref_arctangent_table[(n * 640) / d]; }

/* Magnitudes are 64-bit so that -2^31 keeps a meaningful direction (the host's
 * chosen behaviour for that value). */
int16_t ref_angle_from_delta(int32_t dx, int32_t dz) {
    if (dx == 0 && dz == 0) return 0;
    int64_t X = dx, Y = -(int64_t)dz, phi;
    /* Dividing the smaller magnitude by the larger lets one table serve all eight octants. For dx
       = 5, dz = 0 the first case gives 1024 - table[0], which is negated on return. */
    int64_t ax = X < 0 ? -X : X, ay = Y < 0 ? -Y : Y;
    if (X >= 0 && Y >= 0) phi = X < Y ? atan_ratio(X, Y) : 1024 - atan_ratio(Y, X);
    else if (X >= 0) phi = ay < X ? 1024 + atan_ratio(ay, X) : 2048 - atan_ratio(X, ay);
    else if (Y < 0) phi = ax < ay ? 2048 + atan_ratio(ax, ay) : 3072 - atan_ratio(ay, ax);
    else phi = Y < ax ? 3072 + atan_ratio(Y, ax) : 4096 - atan_ratio(ax, Y);
    return (int16_t)(uint16_t)(uint32_t)(-phi);
}

int16_t ref_angle_between(int32_t x1, int32_t z1, int32_t x2, int32_t z2) {
    /* Unsigned subtraction lets distant coordinates wrap instead of overflowing a signed value. */
    return ref_angle_from_delta((int32_t)((uint32_t)x2 - (uint32_t)x1), (int32_t)((uint32_t)z2 - (uint32_t)z1));
}

/* Bit by bit from the top: the largest r with r * r <= value. */
uint32_t ref_isqrt64(uint64_t value) {
    uint32_t root = 0;
    for (int bit = 31; bit >= 0; bit--) {
        /* For value 10, candidate 4 fails (16), 2 passes (4) and 3 passes (9), giving 3. The
           64-bit square cannot overflow even for the largest candidate. */
        uint32_t candidate = root | (1u << bit);
        if ((uint64_t)candidate * candidate <= value) root = candidate;
    }
    return root;
}
