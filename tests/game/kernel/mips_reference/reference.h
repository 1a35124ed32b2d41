/* A second, plain C implementation of the game kernel's math, built for big-endian
 * MIPS32 and run under qemu-mips. Records are the guest's own layouts in native
 * (big-endian) memory; tests compare its results with the host code bit for bit. */
#ifndef PHC_KERNEL_MATH_REFERENCE_H
#define PHC_KERNEL_MATH_REFERENCE_H

#include <stdint.h>

typedef struct {
    int16_t m[3][3];
    uint16_t unused;
    int32_t t[3];
} FixedTransform;

typedef struct {
    int32_t x, y, z;
} Vec3i;

/* ROM data the routines read, filled by the driver. */
extern int16_t ref_sine_table[4096];
extern int16_t ref_arctangent_table[641];
extern uint8_t ref_transform_template[32];
extern double ref_degrees_to_radians;

/* fixed_math.c */
int16_t ref_fixed_sine(int32_t angle);
int16_t ref_fixed_cosine(int32_t angle);
void ref_init_fixed_transform(FixedTransform* out);
void ref_multiply(const int16_t* a, const int16_t* b, int16_t* out);
/* name is one of X Y Z XY YX XZ ZX ZY XYZ XZY YZX ZYX ZXY; angles x, y, z. */
int ref_rotation(const char* name, int16_t* out, int16_t x, int16_t y, int16_t z);
void ref_compose(const FixedTransform* a, const FixedTransform* b, FixedTransform* out);
void ref_compose_translation(const FixedTransform* a, const FixedTransform* b, FixedTransform* out);
void ref_scale_quarter(int16_t* m);
void ref_transform_vec(const int16_t* m, const Vec3i* in, Vec3i* out);
void ref_pack(const FixedTransform* src, uint32_t* dst);
void ref_set_packed_translation(uint32_t* dst, const Vec3i* v);
int16_t ref_angle_from_delta(int32_t dx, int32_t dz);
int16_t ref_angle_between(int32_t x1, int32_t z1, int32_t x2, int32_t z2);
uint32_t ref_isqrt64(uint64_t value);

/* sdk_matrix.c */
void ref_ident_f(float mf[4][4]);
void ref_f2l(const float mf[4][4], uint32_t* m);
void ref_l2f(float mf[4][4], const uint32_t* m);
/* Also reports the half angle and the cosine and sine it used. */
void ref_perspective_f(float mf[4][4], uint16_t* norm, float fovy, float aspect, float near, float far, float scale,
                       float* half, float* cosine, float* sine);

/* sdk_pfs.c: a scripted device; call number fail_at (0-based) fails. */
void ref_device_reset(int32_t fail_at, int32_t fail_status);
const char* ref_device_log(void);
uint16_t ref_sumcalc(const uint8_t* data, int32_t length);
int32_t ref_id_checksum(const uint8_t* data, uint16_t* checksum, uint16_t* inverse);
int32_t ref_block_sum(uint8_t* fs, uint8_t page, uint16_t* sum, uint8_t bank);
int32_t ref_clear_page(uint8_t* fs, int32_t page, const uint8_t* data, uint8_t bank);
int32_t ref_declear_page(uint8_t* fs, uint16_t* table, int32_t count, int32_t* first, uint8_t bank, int32_t* taken,
                         int32_t* last);
int32_t ref_release_pages(uint8_t* fs, uint16_t* table, uint8_t start, uint16_t* sum, uint8_t bank, uint16_t* last,
                          int32_t free_start);

#endif
