/* A second, plain C form of the congratulations banner's flight, built for
 * big-endian MIPS32 and run under qemu-mips: each input line gives the flight
 * counter and the two 1.12 sines the flight reads (of the counter and of the
 * counter plus a quarter turn), in hexadecimal; each output line gives y and
 * z (16.16) and the roll, in hexadecimal. The 64-bit products and divisions
 * are the console's, through its compiler's helpers. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned counter_bits, sine_bits, quarter_bits;
        if (sscanf(line, "%x %x %x", &counter_bits, &sine_bits, &quarter_bits) != 3) {
            fprintf(stderr, "bad line: %s", line);
            return 2;
        }
        const int32_t counter = (int32_t)counter_bits;
        const int64_t sine = (int32_t)sine_bits;
        const int64_t quarter = (int32_t)quarter_bits;
        const int64_t rise = (-(int64_t)0x00400000 * quarter) / 4096;
        const int64_t travel = (-(int64_t)0x009F0000 * (int64_t)counter) / 1024;
        const uint32_t y = 0x00700000u + (uint32_t)rise;
        const uint32_t z = 0x00EC0000u + (uint32_t)travel;
        const int32_t roll = (int32_t)(20480 * sine) / 4096;
        printf("%08x %08x %04x\n", (unsigned)y, (unsigned)z, (unsigned)(uint16_t)(int16_t)roll);
    }
    return 0;
}
