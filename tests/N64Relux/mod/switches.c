/* Switch statements that compile to jump tables, in several shapes. */

__attribute__((noipa)) int dense_switch(int x, int y) {
    switch (x) {
        case 0: return x + y;
        case 1: return y - 3;
        case 2: return y * 5;
        case 3: return y ^ 0x55;
        case 4: return y << 3;
        case 5: return y | 0x700;
        case 6: return (y >> 2) + 9;
        default: return -1;
    }
}

/* The cases start at 10, so a table lookup has to take the base off first: x = 12 is entry 2 and
   gives y - 19. */
__attribute__((noipa)) int offset_switch(int x, int y) {
    switch (x) {
        case 10: return y + 1;
        case 11: return y * 7;
        case 12: return y - 19;
        case 13: return y & 0xF0;
        case 14: return y << 5;
        case 15: return y ^ 0x3C;
        case 16: return (y >> 1) | 4;
        case 17: return y * y;
        default: return 0;
    }
}

/* The first switch's result feeds the second, and y both enters r and selects the second case: x =
   1, y = 2 gives r = 6, then 6 - 7 = -1. */
__attribute__((noipa)) int two_switches(int x, int y) {
    int r;
    switch (x) {
        case 0: r = y + 11; break;
        case 1: r = y * 3; break;
        case 2: r = y - 5; break;
        case 3: r = y ^ 9; break;
        case 4: r = y << 2; break;
        default: r = 0; break;
    }
    switch (y) {
        case 0: return r + 2;
        case 1: return r * 6;
        case 2: return r - 7;
        case 3: return r | 1;
        case 4: return r >> 3;
        case 5: return r ^ 77;
        /* An out-of-range y keeps r: x = 9, y = 9 returns 0. */
        default: return r;
    }
}
