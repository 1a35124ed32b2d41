/* The MIPS side of the instruction peer test: a freestanding program (raw
 * system calls, no C library, no libgcc) run under qemu. It first writes the
 * address of its memory window and the machine words of every case function,
 * then reads state records from standard input, runs the named case on each
 * state and writes the registers, FCSR and memory window that result. */

typedef unsigned int u32;

#define RECORD_SIZE 792 /* 32 GPRs, hi, lo, 32 FPRs, FCSR (8 bytes each), 256 bytes of memory */
#define MEMORY_OFFSET 536

extern void run_case(unsigned char* state, u32 function);
extern const u32 phc_cases[]; /* start and end address of each case */
extern const u32 phc_case_count;
extern unsigned char phc_memwin[256];

#if _MIPS_SIM == _ABIO32
#define SYS_READ 4003
#define SYS_WRITE 4004
#define SYS_EXIT 4001
#else
#define SYS_READ 6000
#define SYS_WRITE 6001
#define SYS_EXIT 6058
#endif

static long sys3(long number, long a, long b, long c) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile(".set noreorder\n\tsyscall\n\t.set reorder"
                     : "+r"(v0), "=r"(a3), "+r"(a0), "+r"(a1), "+r"(a2)
                     :
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                       "memory");
    return a3 != 0 ? -v0 : v0;
}

static void write_all(const unsigned char* data, u32 size) {
    while (size > 0) {
        long done = sys3(SYS_WRITE, 1, (long)data, (long)size);
        if (done <= 0) {
            sys3(SYS_EXIT, 3, 0, 0);
        }
        data += done;
        size -= (u32)done;
    }
}

static void put_word(u32 value) { write_all((const unsigned char*)&value, 4); }

static unsigned char input[1u << 23];
static unsigned char state[RECORD_SIZE] __attribute__((aligned(8)));

void phc_main(void) {
    u32 i;
    u32 size = 0;
    put_word((u32)(unsigned long)phc_memwin);
    put_word(phc_case_count);
    for (i = 0; i < phc_case_count; i++) {
        const u32* word = (const u32*)(unsigned long)phc_cases[2 * i];
        const u32* end = (const u32*)(unsigned long)phc_cases[2 * i + 1];
        put_word(phc_cases[2 * i]);
        put_word((u32)(end - word));
        write_all((const unsigned char*)word, (u32)((end - word) * 4));
    }
    for (;;) {
        long got = sys3(SYS_READ, 0, (long)(input + size), (long)(sizeof input - size));
        if (got < 0) {
            sys3(SYS_EXIT, 4, 0, 0);
        }
        if (got == 0) {
            break;
        }
        size += (u32)got;
    }
    /* Each input record: the case index (a word, then a word of padding) and a state. */
    for (i = 0; i + 8 + RECORD_SIZE <= size; i += 8 + RECORD_SIZE) {
        const u32 index = *(const u32*)(input + i);
        u32 k;
        for (k = 0; k < RECORD_SIZE; k++) {
            state[k] = input[i + 8 + k];
        }
        for (k = 0; k < 256; k++) {
            phc_memwin[k] = state[MEMORY_OFFSET + k];
        }
        run_case(state, phc_cases[2 * index]);
        for (k = 0; k < 256; k++) {
            state[MEMORY_OFFSET + k] = phc_memwin[k];
        }
        write_all(state, RECORD_SIZE);
    }
    sys3(SYS_EXIT, 0, 0, 0);
}
