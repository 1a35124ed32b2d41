/* The MIPS compiler's own placement of o32 arguments: each case calls `probe`
   through a pointer of the case's type; probe stores a0..a3, f12..f15 and the
   four words at sp + 16 of the caller's argument area, and the case prints
   them as "name" and twelve words in hex. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

uint32_t dump[12];
extern void probe(void);
/* Called through a pointer the compiler cannot see through, as each case
   gives it another type. */
void (*volatile entry)(void) = probe;

__asm__(".text\n"
        ".globl probe\n"
        ".ent probe\n"
        ".type probe, @function\n"
        "probe:\n"
        ".set noreorder\n"
        ".cpload $25\n"
        ".set reorder\n"
        "la $8, dump\n"
        "sw $4, 0($8)\n"
        "sw $5, 4($8)\n"
        "sw $6, 8($8)\n"
        "sw $7, 12($8)\n"
        "swc1 $f12, 16($8)\n"
        "swc1 $f13, 20($8)\n"
        "swc1 $f14, 24($8)\n"
        "swc1 $f15, 28($8)\n"
        "lw $9, 16($29)\n"
        "sw $9, 32($8)\n"
        "lw $9, 20($29)\n"
        "sw $9, 36($8)\n"
        "lw $9, 24($29)\n"
        "sw $9, 40($8)\n"
        "lw $9, 28($29)\n"
        "sw $9, 44($8)\n"
        "jr $31\n"
        ".end probe\n");

static void show(const char* name) {
    printf("%s", name);
    for (int i = 0; i < 12; ++i) {
        printf(" %08" PRIx32, dump[i]);
    }
    printf("\n");
    memset(dump, 0, sizeof dump);
}

int main(void) {
    ((void (*)(float, float, int32_t, float))entry)(1.5f, -2.25f, -7, 0.5f);
    show("ffif");
    ((void (*)(double, float, int64_t))entry)(-0.1, 2.5f, (int64_t)0xFEDCBA9876543210ull);
    show("dfl");
    ((void (*)(int32_t, float, double))entry)(INT32_MIN, -2.5f, 0.1);
    show("ifd");
    ((void (*)(float, float, float))entry)(1.0f, 2.0f, 3.0f);
    show("fff");
    ((void (*)(int32_t, uint64_t, int32_t, int64_t))entry)(5, 0x80000002FFFFFFFEull, -3, 0x0000000180000000ll);
    show("ilil");
    ((void (*)(float, double))entry)(0.75f, -6.5);
    show("fd");
    ((void (*)(double, double, float))entry)(3.0, -0.1, 9.5f);
    show("ddf");
    return 0;
}
