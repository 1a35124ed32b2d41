/* Line-driven driver: each input line is one command with hexadecimal operands
 * (records as big-endian byte strings); each produces exactly one output line. */
#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reference.h"

/* Reads commands from standard input, runs the matching reference routine and prints its raw
   result in hexadecimal. Commands that load tables, the file-system record or the rounding mode
   are handled in main; others fall through run_fixed, run_matrix and run_pfs, and an unknown name
   ends the program there with status 2. Operands are pulled one at a time from the strtok position
   that main starts, so they must be read in the order they stand on the line. Loaded state lasts
   from one command to the next, so tables must be sent before the commands that need them. */
static char line[1 << 16];
/* Kept between commands. The page routines write the bank byte at 0x65, so a later command sees
   what an earlier one left there. */
static uint8_t file_system[0x68];

static char* next_token(void) {
    /* NULL continues the scan main began on line, so this works only after main has taken the
       command name. */
    char* token = strtok(NULL, " \n");
    if (!token) {
        fprintf(stderr, "missing operand\n");
        exit(2);
    }
    return token;
}

/* Signed operands arrive as two's complement, so ffffffff becomes -1 once the caller casts it. */
static uint32_t u32_arg(void) { return (uint32_t)strtoul(next_token(), NULL, 16); }
static uint64_t u64_arg(void) { return strtoull(next_token(), NULL, 16); }
static int16_t angle_arg(void) { return (int16_t)(uint16_t)u32_arg(); }

static void bytes_arg(void* dst, size_t n) {
    const char* text = next_token();
    /* The length must match exactly, so a short or long record stops the run instead of shifting
       the fields after it. */
    if (strlen(text) != 2 * n) {
        fprintf(stderr, "operand of %u bytes expected\n", (unsigned)n);
        exit(2);
    }
    uint8_t* out = dst;
    for (size_t k = 0; k < n; k++) {
        /* The closing zero makes strtoul stop after two digits. */
        char pair[3] = {text[2 * k], text[2 * k + 1], 0};
        out[k] = (uint8_t)strtoul(pair, NULL, 16);
    }
}

static void put_bytes(const void* src, size_t n) {
    const uint8_t* p = src;
    for (size_t k = 0; k < n; k++) printf("%02x", p[k]);
}

static float float_arg(void) {
    uint32_t bits = u32_arg();
    float value;
    /* Copying the bits avoids any numeric conversion, so negative zero and NaN patterns arrive
       unchanged; 3f800000 gives 1.0. */
    memcpy(&value, &bits, 4);
    return value;
}

static unsigned float_bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

static void set_mode(uint32_t mode) {
    /* The order matches the MIPS rounding field: 0 nearest, 1 toward zero, 2 up, 3 down. The
       choice holds until the next mode command. */
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    fesetround(modes[mode & 3]);
}

static void run_pfs(const char* op) {
    if (!strcmp(op, "sum")) {
        /* Length is separate from the buffer size, so a sum over part of the data, or over none,
           can be requested. */
        int32_t length = (int32_t)u32_arg();
        uint32_t size = u32_arg();
        static uint8_t data[4096];
        bytes_arg(data, size);
        printf("%04x", ref_sumcalc(data, length));
    } else if (!strcmp(op, "idcs")) {
        uint8_t data[28];
        uint16_t checksum = 0xAAAA, inverse = 0xAAAA;
        bytes_arg(data, 28);
        int32_t result = ref_id_checksum(data, &checksum, &inverse);
        printf("%04x %04x %x", checksum, inverse, (unsigned)result);
    } else if (!strcmp(op, "bsum")) {
        /* Initialisers in one declaration run left to right, so page is read before bank. Calls
           placed as arguments of one function would have no fixed order. */
        uint8_t page = (uint8_t)u32_arg(), bank = (uint8_t)u32_arg();
        uint16_t sum = (uint16_t)u32_arg();
        int32_t fail_at = (int32_t)u32_arg(), status = (int32_t)u32_arg();
        /* The reset comes after the operands and before the routine, so call numbers and the log
           cover this command alone. A fail_at of ffffffff matches no call number. */
        ref_device_reset(fail_at, status);
        int32_t result = ref_block_sum(file_system, page, &sum, bank);
        printf("%x %04x %s", (unsigned)result, sum, ref_device_log());
    } else if (!strcmp(op, "clr")) {
        int32_t page = (int32_t)u32_arg();
        uint8_t bank = (uint8_t)u32_arg();
        uint8_t data[32];
        bytes_arg(data, 32);
        int32_t fail_at = (int32_t)u32_arg(), status = (int32_t)u32_arg();
        ref_device_reset(fail_at, status);
        int32_t result = ref_clear_page(file_system, page, data, bank);
        printf("%x %s", (unsigned)result, ref_device_log());
    } else if (!strcmp(op, "decl")) {
        uint16_t table[256];
        bytes_arg(table, sizeof table);
        int32_t count = (int32_t)u32_arg();
        uint8_t bank = (uint8_t)u32_arg();
        int32_t fail_at = (int32_t)u32_arg(), status = (int32_t)u32_arg();
        /* The fill pattern reveals outputs the routine leaves alone: with no free page only first
           is set, to -1, and the other two print as aaaaaaaa. */
        int32_t first = (int32_t)0xAAAAAAAAu, taken = (int32_t)0xAAAAAAAAu, last = (int32_t)0xAAAAAAAAu;
        ref_device_reset(fail_at, status);
        int32_t result = ref_declear_page(file_system, table, count, &first, bank, &taken, &last);
        printf("%x %x %x %x ", (unsigned)result, (unsigned)first, (unsigned)taken, (unsigned)last);
        put_bytes(table, sizeof table);
        printf(" %s", ref_device_log());
    } else if (!strcmp(op, "rel")) {
        uint16_t table[256];
        bytes_arg(table, sizeof table);
        uint8_t start = (uint8_t)u32_arg(), bank = (uint8_t)u32_arg();
        int32_t free_start = (int32_t)u32_arg();
        /* sum is both input and output, so a running total can be carried in; last keeps aaaa if
           the routine rejects the chain at once. */
        uint16_t sum = (uint16_t)u32_arg(), last = 0xAAAA;
        int32_t fail_at = (int32_t)u32_arg(), status = (int32_t)u32_arg();
        ref_device_reset(fail_at, status);
        int32_t result = ref_release_pages(file_system, table, start, &sum, bank, &last, free_start);
        printf("%x %04x %04x ", (unsigned)result, sum, last);
        put_bytes(table, sizeof table);
        printf(" %s", ref_device_log());
    } else {
        fprintf(stderr, "unknown command %s\n", op);
        exit(2);
    }
}

static void run_matrix(const char* op) {
    float mf[4][4];
    uint32_t m[16];
    if (!strcmp(op, "f2l")) {
        bytes_arg(mf, sizeof mf);
        /* C does not add const through an array pointer implicitly, hence the cast. */
        ref_f2l((const float(*)[4])mf, m);
        put_bytes(m, sizeof m);
    } else if (!strcmp(op, "l2f")) {
        bytes_arg(m, sizeof m);
        ref_l2f(mf, m);
        put_bytes(mf, sizeof mf);
    } else if (!strcmp(op, "identf")) {
        ref_ident_f(mf);
        put_bytes(mf, sizeof mf);
    } else if (!strcmp(op, "ident")) {
        ref_ident_f(mf);
        ref_f2l((const float(*)[4])mf, m);
        put_bytes(m, sizeof m);
    } else if (!strcmp(op, "persp")) {
        float fovy = float_arg(), aspect = float_arg(), near = float_arg(), far = float_arg();
        float scale = float_arg(), half, cosine, sine;
        uint16_t norm = 0xAAAA;
        /* The intermediate half angle, cosine and sine are printed too, so a mismatch can be
           traced to the step where it begins. */
        ref_perspective_f(mf, &norm, fovy, aspect, near, far, scale, &half, &cosine, &sine);
        printf("%08x %08x %08x ", float_bits(half), float_bits(cosine), float_bits(sine));
        put_bytes(mf, sizeof mf);
        printf(" %04x ", norm);
        ref_f2l((const float(*)[4])mf, m);
        put_bytes(m, sizeof m);
    } else {
        run_pfs(op);
    }
}

static void run_fixed(const char* op) {
    FixedTransform a, b, out;
    int16_t ma[9], mb[9], mo[9];
    Vec3i v, w;
    uint32_t packed[16];
    if (!strcmp(op, "sin")) {
        printf("%04x", (uint16_t)ref_fixed_sine((int32_t)u32_arg()));
    } else if (!strcmp(op, "cos")) {
        printf("%04x", (uint16_t)ref_fixed_cosine((int32_t)u32_arg()));
    } else if (!strcmp(op, "init")) {
        /* Any byte that ref_init_fixed_transform did not write would show up as 55 in the output. */
        memset(&out, 0x55, sizeof out);
        ref_init_fixed_transform(&out);
        put_bytes(&out, sizeof out);
    } else if (!strcmp(op, "rot")) {
        char name[8];
        /* Cutting a long name to seven characters cannot turn it into a valid one, since those
           have at most three. */
        snprintf(name, sizeof name, "%s", next_token());
        int16_t x = angle_arg(), y = angle_arg(), z = angle_arg();
        if (ref_rotation(name, mo, x, y, z) != 0) exit(2);
        put_bytes(mo, sizeof mo);
    } else if (!strcmp(op, "mul") || !strcmp(op, "mula") || !strcmp(op, "mulb")) {
        bytes_arg(ma, sizeof ma);
        bytes_arg(mb, sizeof mb);
        /* For plain "mul", op[3] is the terminating zero and selects mo; "mula" and "mulb" write
           over an operand to exercise aliasing. */
        int16_t* target = op[3] == 'a' ? ma : op[3] == 'b' ? mb : mo;
        ref_multiply(ma, mb, target);
        put_bytes(target, sizeof mo);
    } else if (!strcmp(op, "comp") || !strcmp(op, "compt")) {
        bytes_arg(&a, sizeof a);
        bytes_arg(&b, sizeof b);
        /* out is preloaded because not all of it is written: the unused half, and the whole matrix
           for "compt", must come back as given. */
        bytes_arg(&out, sizeof out);
        if (op[4] == 't') ref_compose_translation(&a, &b, &out);
        else ref_compose(&a, &b, &out);
        put_bytes(&out, sizeof out);
    } else if (!strcmp(op, "compa")) {
        bytes_arg(&a, sizeof a);
        bytes_arg(&b, sizeof b);
        ref_compose(&a, &b, &a);
        put_bytes(&a, sizeof a);
    } else if (!strcmp(op, "vec") || !strcmp(op, "veca")) {
        bytes_arg(ma, sizeof ma);
        bytes_arg(&v, sizeof v);
        ref_transform_vec(ma, &v, op[3] == 'a' ? &v : &w);
        put_bytes(op[3] == 'a' ? &v : &w, sizeof v);
    } else if (!strcmp(op, "quarter")) {
        bytes_arg(ma, sizeof ma);
        ref_scale_quarter(ma);
        put_bytes(ma, sizeof ma);
    } else if (!strcmp(op, "pack") || !strcmp(op, "packr") || !strcmp(op, "packt")) {
        bytes_arg(&a, sizeof a);
        if (op[4] == 'r') a.t[0] = a.t[1] = a.t[2] = 0;
        /* Indices 0, 4 and 8 form the diagonal, so this puts in the identity and leaves only the
           translation to pack. */
        if (op[4] == 't')
            for (int k = 0; k < 9; k++) a.m[k / 3][k % 3] = (k % 4 == 0) ? 4096 : 0;
        ref_pack(&a, packed);
        put_bytes(packed, sizeof packed);
    } else if (!strcmp(op, "setpt")) {
        /* The existing matrix is read first so that the output also shows which elements stay
           unchanged. */
        bytes_arg(packed, sizeof packed);
        bytes_arg(&v, sizeof v);
        ref_set_packed_translation(packed, &v);
        put_bytes(packed, sizeof packed);
    } else if (!strcmp(op, "copypt")) {
        bytes_arg(&a, sizeof a);
        bytes_arg(packed, sizeof packed);
        memcpy(&v, a.t, sizeof v);
        ref_set_packed_translation(packed, &v);
        put_bytes(packed, sizeof packed);
    } else if (!strcmp(op, "atan")) {
        int32_t dx = (int32_t)u32_arg(), dz = (int32_t)u32_arg();
        /* Without the cast a negative angle would be widened to int and print eight digits; -1024
           prints as fc00. */
        printf("%04x", (uint16_t)ref_angle_from_delta(dx, dz));
    } else if (!strcmp(op, "betw")) {
        int32_t x1 = (int32_t)u32_arg(), z1 = (int32_t)u32_arg();
        int32_t x2 = (int32_t)u32_arg(), z2 = (int32_t)u32_arg();
        printf("%04x", (uint16_t)ref_angle_between(x1, z1, x2, z2));
    } else if (!strcmp(op, "isqrt")) {
        printf("%08x", (unsigned)ref_isqrt64(u64_arg()));
    } else {
        run_matrix(op);
    }
}

int main(void) {
    while (fgets(line, sizeof line, stdin)) {
        char* op = strtok(line, " \n");
        /* A blank line has no token and is skipped without printing even a newline. */
        if (!op) continue;
        if (!strcmp(op, "tsin")) {
            bytes_arg(ref_sine_table, sizeof ref_sine_table);
            printf("ok");
        } else if (!strcmp(op, "tatan")) {
            bytes_arg(ref_arctangent_table, sizeof ref_arctangent_table);
            printf("ok");
        } else if (!strcmp(op, "ttpl")) {
            bytes_arg(ref_transform_template, sizeof ref_transform_template);
            printf("ok");
        } else if (!strcmp(op, "deg")) {
            uint64_t bits = u64_arg();
            memcpy(&ref_degrees_to_radians, &bits, 8);
            printf("ok");
        } else if (!strcmp(op, "mode")) {
            set_mode(u32_arg());
            printf("ok");
        } else if (!strcmp(op, "fs")) {
            bytes_arg(file_system, sizeof file_system);
            printf("ok");
        } else {
            run_fixed(op);
        }
        /* The handlers print no line end themselves; this one closes the output of each command. */
        printf("\n");
    }
    return 0;
}
