/* Loads every register of a state record, calls the case function, and stores
 * the registers back into the record. $1 (the assembler temporary) carries the
 * addresses and $29 keeps the harness's stack; neither is loaded from the state.
 * o32 (FR = 0) loads 32-bit registers and the 32 single FPR words; n32 (FR = 1)
 * loads 64-bit registers and 64-bit FPRs. */
    .set noreorder
    .set noat
#if _MIPS_SIM == _ABIO32
#define LOADR lw
#define STORER sw
#define LOW 4
#define LOADF lwc1
#define STOREF swc1
#define FLOW 4
#define SAVE_SLOT 4
#else
    .set mips3
#define LOADR ld
#define STORER sd
#define LOW 0
#define LOADF ldc1
#define STOREF sdc1
#define FLOW 0
#define SAVE_SLOT 8
#endif
#define GPR(n) (8 * (n) + LOW)
#define HI_AT (256 + LOW)
#define LO_AT (264 + LOW)
#define FPR(n) (272 + 8 * (n) + FLOW)
#define FCSR_AT (528 + 4)

    .data
    .align 3
save_area:
    .space 16 * 8

#define SAVE(reg, slot) STORER reg, (slot * SAVE_SLOT)($1)
#define RESTORE(reg, slot) LOADR reg, (slot * SAVE_SLOT)($1)

    .text
    .globl run_case
    .ent run_case
run_case:
    lui $1, %hi(save_area)
    addiu $1, $1, %lo(save_area)
    SAVE($16, 0)
    SAVE($17, 1)
    SAVE($18, 2)
    SAVE($19, 3)
    SAVE($20, 4)
    SAVE($21, 5)
    SAVE($22, 6)
    SAVE($23, 7)
    SAVE($28, 8)
    SAVE($30, 9)
    SAVE($31, 10)
    SAVE($4, 11)
    SAVE($5, 12)
    lw $2, FCSR_AT($4)
    ctc1 $2, $31
#define LF(n) LOADF $f##n, FPR(n)($4)
    LF(0); LF(1); LF(2); LF(3); LF(4); LF(5); LF(6); LF(7)
    LF(8); LF(9); LF(10); LF(11); LF(12); LF(13); LF(14); LF(15)
    LF(16); LF(17); LF(18); LF(19); LF(20); LF(21); LF(22); LF(23)
    LF(24); LF(25); LF(26); LF(27); LF(28); LF(29); LF(30); LF(31)
    LOADR $2, HI_AT($4)
    mthi $2
    LOADR $2, LO_AT($4)
    mtlo $2
#define LG(n) LOADR $n, GPR(n)($4)
    LG(2); LG(3); LG(5); LG(6); LG(7); LG(8); LG(9); LG(10); LG(11); LG(12); LG(13); LG(14); LG(15)
    LG(16); LG(17); LG(18); LG(19); LG(20); LG(21); LG(22); LG(23); LG(24); LG(25); LG(26); LG(27)
    LG(28); LG(30)
    RESTORE($1, 12)
    jalr $1
    LG(4)
    lui $1, %hi(save_area)
    addiu $1, $1, %lo(save_area)
    RESTORE($1, 11)
#define SG(n) STORER $n, GPR(n)($1)
    SG(2); SG(3); SG(4); SG(5); SG(6); SG(7); SG(8); SG(9); SG(10); SG(11); SG(12); SG(13); SG(14); SG(15)
    SG(16); SG(17); SG(18); SG(19); SG(20); SG(21); SG(22); SG(23); SG(24); SG(25); SG(26); SG(27)
    SG(28); SG(30); SG(31)
    mfhi $2
    STORER $2, HI_AT($1)
    mflo $2
    STORER $2, LO_AT($1)
    cfc1 $2, $31
    sw $2, FCSR_AT($1)
#define SF(n) STOREF $f##n, FPR(n)($1)
    SF(0); SF(1); SF(2); SF(3); SF(4); SF(5); SF(6); SF(7)
    SF(8); SF(9); SF(10); SF(11); SF(12); SF(13); SF(14); SF(15)
    SF(16); SF(17); SF(18); SF(19); SF(20); SF(21); SF(22); SF(23)
    SF(24); SF(25); SF(26); SF(27); SF(28); SF(29); SF(30); SF(31)
    lui $1, %hi(save_area)
    addiu $1, $1, %lo(save_area)
    RESTORE($16, 0)
    RESTORE($17, 1)
    RESTORE($18, 2)
    RESTORE($19, 3)
    RESTORE($20, 4)
    RESTORE($21, 5)
    RESTORE($22, 6)
    RESTORE($23, 7)
    RESTORE($28, 8)
    RESTORE($30, 9)
    RESTORE($31, 10)
    jr $31
    nop
    .end run_case

    .globl __start
    .ent __start
__start:
    jal phc_main
    nop
1:  b 1b
    nop
    .end __start
