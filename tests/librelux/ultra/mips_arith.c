/* Reads "op mode x y" lines (x, y as 16 hex digits; mode 0-3 = nearest, zero,
   up, down) and prints each result as 16 hex digits, computed by the MIPS
   compiler's own 64-bit helpers and conversions. */
#include <fenv.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

int main(void) {
    char op[16];
    int mode;
    uint64_t x, y;
    while (scanf("%15s %d %" SCNx64 " %" SCNx64, op, &mode, &x, &y) == 4) {
        volatile uint64_t vx = x, vy = y;
        uint64_t r = 0;
        fesetround(modes[mode & 3]);
        if (strcmp(op, "mul") == 0) r = (uint64_t)((int64_t)vx * (int64_t)vy);
        else if (strcmp(op, "div") == 0) r = (uint64_t)((int64_t)vx / (int64_t)vy);
        else if (strcmp(op, "udiv") == 0) r = vx / vy;
        else if (strcmp(op, "urem") == 0) r = vx % vy;
        else if (strcmp(op, "shl") == 0) r = vx << (vy & 63);
        else if (strcmp(op, "shr") == 0) r = vx >> (vy & 63);
        else if (strcmp(op, "lltof") == 0) { volatile float f = (float)(int64_t)vx; uint32_t u; memcpy(&u, (const void*)&f, 4); r = u; }
        else if (strcmp(op, "ulltof") == 0) { volatile float f = (float)vx; uint32_t u; memcpy(&u, (const void*)&f, 4); r = u; }
        else if (strcmp(op, "ulltod") == 0) { volatile double d = (double)vx; memcpy(&r, (const void*)&d, 8); }
        else if (strcmp(op, "ftoll") == 0) { uint32_t u = (uint32_t)vx; float f; memcpy(&f, &u, 4); volatile float vf = f; r = (uint64_t)(int64_t)vf; }
        fesetround(FE_TONEAREST);
        printf("%016" PRIx64 "\n", r);
    }
    return 0;
}
