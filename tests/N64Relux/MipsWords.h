/*
 * Builds 32-bit MIPS instruction words from register numbers, immediates and offsets, without any
 * state and at compile time where the arguments allow it. Most encoders pass their operands to
 * r_type, i_type or cop1, which place them in the bit fields; branches go through branch to
 * i_type. The encoders take operands in assembly order, destination first for arithmetic, and
 * reorder them for the field helpers. A word is a plain number, so a caller that needs the
 * big-endian bytes of a MIPS binary has to split it itself.
 */
#pragma once
// Encoders of MIPS instruction words for hand-written test functions: each
// returns the instruction value (host order) of one R4300i instruction.

#include <cstdint>

namespace n64relux_test::mips {

// O32 register numbers used by the tests.
enum Reg : uint32_t {
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t6 = 14,
    t7 = 15,
    s0 = 16,
    t9 = 25,
    gp = 28,
    sp = 29,
    fp = 30,
    ra = 31,
};

// The fields are not masked, so a register number or shift above 31 would spill into the field
// above it. addu(v0, a0, a1) gives 4 << 21 | 5 << 16 | 2 << 11 | 33, which is 0x00851021.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t function) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | function;
}
// The mask keeps the sign bits of a negative immediate out of rt, rs and the opcode: addiu(sp, sp,
// -24) passes 0xFFFFFFE8 and gives 0x27BDFFE8.
constexpr uint32_t i_type(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t immediate) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | (immediate & 0xFFFF);
}
// Branch offsets are in instructions, counted from the delay slot.
constexpr uint32_t branch(uint32_t opcode, uint32_t rs, uint32_t rt, int32_t offset) {
    // The cast keeps a negative offset's two's complement bits, of which i_type takes the low 16.
    // An offset of -1 becomes 0xFFFF and leads back to the branch itself.
    return i_type(opcode, rs, rt, static_cast<uint32_t>(offset));
}

constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 9); }
constexpr uint32_t syscall() { return 12; }
// The underscore is needed because break is a C++ keyword, as or is for or_.
constexpr uint32_t break_() { return 13; }
constexpr uint32_t sync() { return 15; }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 24); }
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 26); }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 16); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 33); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 35); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 37); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 39); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 42); }
constexpr uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 45); }
constexpr uint32_t movz(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 10); }

// Opcode 1 compares one register with zero, so the rt field is free to select the condition: 0 and
// 1 here, and 16 and 17 for the forms that also link.
constexpr uint32_t bltz(uint32_t rs, int32_t offset) { return branch(1, rs, 0, offset); }
constexpr uint32_t bgez(uint32_t rs, int32_t offset) { return branch(1, rs, 1, offset); }
constexpr uint32_t bltzal(uint32_t rs, int32_t offset) { return branch(1, rs, 16, offset); }
constexpr uint32_t bgezal(uint32_t rs, int32_t offset) { return branch(1, rs, 17, offset); }
// j and jal take the target address; only its low 28 bits are encoded.
constexpr uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
// The top four address bits come from the delay slot's address at run time, so they are dropped
// here: jal(0x80800010) gives 0x0C200004.
constexpr uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset) { return branch(4, rs, rt, offset); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t offset) { return branch(5, rs, rt, offset); }
constexpr uint32_t b(int32_t offset) { return beq(0, 0, offset); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t immediate) { return i_type(9, rs, rt, immediate); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t immediate) { return i_type(11, rs, rt, immediate); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t immediate) { return i_type(13, rs, rt, immediate); }
constexpr uint32_t lui(uint32_t rt, uint32_t immediate) { return i_type(15, 0, rt, immediate); }
// The likely forms annul the delay slot when the branch is not taken.
constexpr uint32_t beql(uint32_t rs, uint32_t rt, int32_t offset) { return branch(20, rs, rt, offset); }
constexpr uint32_t bnel(uint32_t rs, uint32_t rt, int32_t offset) { return branch(21, rs, rt, offset); }
// Loads and stores follow the assembly form rt, offset(base), so base goes to the rs field: lw(v0,
// 0x18, a1) gives 0x8CA20018.
constexpr uint32_t lb(uint32_t rt, uint32_t offset, uint32_t base) { return i_type(32, base, rt, offset); }
constexpr uint32_t lw(uint32_t rt, uint32_t offset, uint32_t base) { return i_type(35, base, rt, offset); }
constexpr uint32_t sb(uint32_t rt, uint32_t offset, uint32_t base) { return i_type(40, base, rt, offset); }
constexpr uint32_t sw(uint32_t rt, uint32_t offset, uint32_t base) { return i_type(43, base, rt, offset); }
constexpr uint32_t lwc1(uint32_t ft, uint32_t offset, uint32_t base) { return i_type(49, base, ft, offset); }
constexpr uint32_t ldc1(uint32_t ft, uint32_t offset, uint32_t base) { return i_type(53, base, ft, offset); }
constexpr uint32_t sdc1(uint32_t ft, uint32_t offset, uint32_t base) { return i_type(61, base, ft, offset); }

constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (16u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t cfc1(uint32_t rt, uint32_t fs) { return (17u << 26) | (2u << 21) | (rt << 16) | (fs << 11); }
constexpr uint32_t ctc1(uint32_t rt, uint32_t fs) { return (17u << 26) | (6u << 21) | (rt << 16) | (fs << 11); }
// Takes its operands in the order of the bit fields, ft before fs before fd, the reverse of
// assembly order; the encoders below swap them. Format 16 is single precision and 17 is double.
constexpr uint32_t cop1(uint32_t format, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t function) {
    return (17u << 26) | (format << 21) | (ft << 16) | (fs << 11) | (fd << 6) | function;
}
constexpr uint32_t add_s(uint32_t fd, uint32_t fs, uint32_t ft) { return cop1(16, ft, fs, fd, 0); }
constexpr uint32_t mul_d(uint32_t fd, uint32_t fs, uint32_t ft) { return cop1(17, ft, fs, fd, 2); }
constexpr uint32_t neg_s(uint32_t fd, uint32_t fs) { return cop1(16, 0, fs, fd, 7); }
// A comparison sets the FPU condition flag that bc1t tests, so it has no destination register and
// leaves fd at 0.
constexpr uint32_t c_lt_s(uint32_t fs, uint32_t ft) { return cop1(16, ft, fs, 0, 60); }
constexpr uint32_t trunc_l_s(uint32_t fd, uint32_t fs) { return cop1(16, 0, fs, fd, 9); }
constexpr uint32_t bc1t(int32_t offset) { return branch(17, 8, 1, offset); }

}  // namespace n64relux_test::mips
