// The four operation tables and the C notation of binary operations, built
// from constant lists before main. Keys are the decoder's ids as the live
// translator configures it: subu from r0 arrives as negu and beq of r0 with
// itself as b, while move, not, beqz, bnez and bal never arrive.

#include "N64Relux/Operations.h"

#include <stdexcept>
#include <utility>

namespace N64Relux {

namespace {

using enum Operand;
using enum UnaryOpType;
using enum BinaryOpType;
using enum StoreOpType;
using Id = rabbitizer::InstrId::UniqueId;

// Describes MIPS instructions as data, so that a translator can look up an operation and its
// operands by instruction id. Small builder functions turn lists of rows into four maps, and a
// fifth builder fills an array, indexed by operation type, with the C text of each binary
// operation. A row names what to compute, where the result goes and how each operand is read; the
// conversions on the operands carry the signedness, so several instructions can share one
// operation type. The helper functions at the end sort operands by the float register field they
// use and by the kind of value they hold.
constexpr BinaryOperands operands(Operand first, Operand second, UnaryOpType first_conversion = None,
                                  UnaryOpType second_conversion = None) {
    // The struct holds the conversions before the operands, the reverse of the parameter order,
    // which lets rows leave out conversions they do not need. operands(Rt, Sa, ToU32) converts Rt
    // and leaves Sa as it is.
    return BinaryOperands{{first_conversion, second_conversion}, {first, second}};
}

// Value has to be named at each call, since nested braces give the compiler nothing to deduce it
// from.
template <typename Value>
std::unordered_map<Id, Value> build_table(std::initializer_list<std::pair<Id, Value>> rows) {
    std::unordered_map<Id, Value> table;
    // Makes room for all rows at once, so the table does not rehash while it fills.
    table.reserve(rows.size());
    for (const auto& [id, value] : rows) {
        table.emplace(id, value);  // the first row of a key would be kept; every key is distinct
    }
    return table;
}

// A row reads: operation, destination, operands, then two flags. negu keeps both operands of subu
// because its Rs is r0, which makes the result 0 - rt. Immediates differ by instruction: 0xFFFF
// means -1 to addiu, which takes ImmS16, but 65535 to ori, which takes ImmU16.
std::unordered_map<Id, BinaryOp> build_binary_ops() {
    constexpr bool yes = true;
    constexpr bool no = false;
    // Shifts name the value first and the amount second, so the variable forms take Rt before Rs.
    // Mask5 and Mask6 limit a register amount as MIPS does: sllv by 33 shifts by 1, and so does
    // dsllv by 65. The forms ending in 32 use Sa32 because the instruction field holds only 0 to
    // 31: dsll32 with 4 shifts by 36. Right shifts depend on the conversion of Rt: srl needs
    // ToU32, so that 0x80000000 shifted by 4 gives 0x08000000 without sign bits moving in, while
    // sra needs ToS64 to keep the sign.
    return build_table<BinaryOp>({
        // Integer arithmetic and logic.
        {Id::cpu_addu, {Add32, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_add, {Add32, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_negu, {Sub32, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_subu, {Sub32, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_sub, {Sub32, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_daddu, {Add64, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_dadd, {Add64, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_dsubu, {Sub64, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_dsub, {Sub64, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_addi, {Add32, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_addiu, {Add32, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_daddi, {Add64, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_daddiu, {Add64, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_and, {And, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_or, {Or, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_nor, {Nor, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_xor, {Xor, Rd, operands(Rs, Rt), no, no}},
        {Id::cpu_andi, {And, Rt, operands(Rs, ImmU16), no, no}},
        {Id::cpu_ori, {Or, Rt, operands(Rs, ImmU16), no, no}},
        {Id::cpu_xori, {Xor, Rt, operands(Rs, ImmU16), no, no}},
        // Shifts.
        {Id::cpu_sllv, {Sll32, Rd, operands(Rt, Rs, None, Mask5), no, no}},
        {Id::cpu_dsllv, {Sll64, Rd, operands(Rt, Rs, None, Mask6), no, no}},
        {Id::cpu_srlv, {Srl32, Rd, operands(Rt, Rs, ToU32, Mask5), no, no}},
        {Id::cpu_dsrlv, {Srl64, Rd, operands(Rt, Rs, ToU64, Mask6), no, no}},
        {Id::cpu_srav, {Sra32, Rd, operands(Rt, Rs, ToS64, Mask5), no, no}},
        {Id::cpu_dsrav, {Sra64, Rd, operands(Rt, Rs, ToS64, Mask6), no, no}},
        {Id::cpu_sll, {Sll32, Rd, operands(Rt, Sa), no, no}},
        {Id::cpu_dsll, {Sll64, Rd, operands(Rt, Sa), no, no}},
        {Id::cpu_dsll32, {Sll64, Rd, operands(Rt, Sa32), no, no}},
        {Id::cpu_srl, {Srl32, Rd, operands(Rt, Sa, ToU32), no, no}},
        {Id::cpu_dsrl, {Srl64, Rd, operands(Rt, Sa, ToU64), no, no}},
        {Id::cpu_dsrl32, {Srl64, Rd, operands(Rt, Sa32, ToU64), no, no}},
        {Id::cpu_sra, {Sra32, Rd, operands(Rt, Sa, ToS64), no, no}},
        {Id::cpu_dsra, {Sra64, Rd, operands(Rt, Sa, ToS64), no, no}},
        {Id::cpu_dsra32, {Sra64, Rd, operands(Rt, Sa32, ToS64), no, no}},
        // Comparisons.
        {Id::cpu_slt, {Less, Rd, operands(Rs, Rt, ToS64, ToS64), no, no}},
        {Id::cpu_sltu, {Less, Rd, operands(Rs, Rt, ToU64, ToU64), no, no}},
        {Id::cpu_slti, {Less, Rt, operands(Rs, ImmS16, ToS64), no, no}},
        {Id::cpu_sltiu, {Less, Rt, operands(Rs, ImmS16, ToU64), no, no}},
        // Floating-point arithmetic.
        {Id::cpu_add_s, {AddFloat, Fd, operands(Fs, Ft), yes, yes}},
        {Id::cpu_add_d, {AddDouble, FdDouble, operands(FsDouble, FtDouble), yes, yes}},
        {Id::cpu_sub_s, {SubFloat, Fd, operands(Fs, Ft), yes, yes}},
        {Id::cpu_sub_d, {SubDouble, FdDouble, operands(FsDouble, FtDouble), yes, yes}},
        {Id::cpu_mul_s, {MulFloat, Fd, operands(Fs, Ft), yes, yes}},
        {Id::cpu_mul_d, {MulDouble, FdDouble, operands(FsDouble, FtDouble), yes, yes}},
        {Id::cpu_div_s, {DivFloat, Fd, operands(Fs, Ft), yes, yes}},
        {Id::cpu_div_d, {DivDouble, FdDouble, operands(FsDouble, FtDouble), yes, yes}},
        // Floating-point comparisons: each unordered or signalling form compares
        // like its ordered form; the always-false forms set the flag to 0.
        {Id::cpu_c_f_s, {False, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_sf_s, {False, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_un_s, {False, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ngle_s, {False, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_eq_s, {EqualFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_seq_s, {EqualFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ueq_s, {EqualFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ngl_s, {EqualFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_olt_s, {LessFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_lt_s, {LessFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ult_s, {LessFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_nge_s, {LessFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ole_s, {LessEqFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_le_s, {LessEqFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ule_s, {LessEqFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_ngt_s, {LessEqFloat, Cop1cs, operands(Fs, Ft), yes, no}},
        {Id::cpu_c_f_d, {False, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_sf_d, {False, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_un_d, {False, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ngle_d, {False, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_eq_d, {EqualDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_seq_d, {EqualDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ueq_d, {EqualDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ngl_d, {EqualDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_olt_d, {LessDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_lt_d, {LessDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ult_d, {LessDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_nge_d, {LessDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ole_d, {LessEqDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_le_d, {LessEqDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ule_d, {LessEqDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        {Id::cpu_c_ngt_d, {LessEqDouble, Cop1cs, operands(FsDouble, FtDouble), yes, no}},
        // Loads.
        {Id::cpu_ld, {LD, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lw, {LW, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lwu, {LWU, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lh, {LH, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lhu, {LHU, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lb, {LB, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lbu, {LBU, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_ldl, {LDL, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_ldr, {LDR, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lwl, {LWL, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lwr, {LWR, Rt, operands(Rs, ImmS16), no, no}},
        {Id::cpu_lwc1, {LW, FtU32L, operands(Rs, ImmS16), no, no}},
        {Id::cpu_ldc1, {LD, FtU64, operands(Rs, ImmS16), yes, no}},
    });
}

// A row reads: operation, destination, source, then two flags. None as the operation makes the row
// a plain move, as for mthi or mov.s. Conversions use a raw integer view for the integer side and
// a float view for the other: cvt.s.w reads FsU32L and writes Fd, and cvt.w.s reads Fs and writes
// FdU32L. Swapping the views would treat a bit pattern as a number.
std::unordered_map<Id, UnaryOp> build_unary_ops() {
    constexpr bool yes = true;
    constexpr bool no = false;
    // mfc1 goes through ToInt32 because MIPS sign-extends the word it moves: 0x80000000 arrives as
    // 0xFFFFFFFF80000000. dmfc1 moves all 64 bits and needs no conversion. The rounding forms have
    // separate types since their results differ: -1.5 becomes -1 by trunc and ceil, but -2 by
    // floor and round.
    return build_table<UnaryOp>({
        {Id::cpu_lui, {Lui, Rt, ImmU16, no, no}},
        {Id::cpu_mthi, {None, Hi, Rs, no, no}},
        {Id::cpu_mtlo, {None, Lo, Rs, no, no}},
        {Id::cpu_mfhi, {None, Rd, Hi, no, no}},
        {Id::cpu_mflo, {None, Rd, Lo, no, no}},
        {Id::cpu_mtc1, {None, FsU32L, Rt, no, no}},
        {Id::cpu_mfc1, {ToInt32, Rt, FsU32L, no, no}},
        {Id::cpu_dmtc1, {None, FsU64, Rt, no, no}},
        {Id::cpu_dmfc1, {None, Rt, FsU64, no, no}},
        {Id::cpu_mov_s, {None, Fd, Fs, yes, no}},
        {Id::cpu_mov_d, {None, FdDouble, FsDouble, yes, no}},
        {Id::cpu_neg_s, {NegateFloat, Fd, Fs, yes, yes}},
        {Id::cpu_neg_d, {NegateDouble, FdDouble, FsDouble, yes, yes}},
        {Id::cpu_abs_s, {AbsFloat, Fd, Fs, yes, yes}},
        {Id::cpu_abs_d, {AbsDouble, FdDouble, FsDouble, yes, yes}},
        {Id::cpu_sqrt_s, {SqrtFloat, Fd, Fs, yes, yes}},
        {Id::cpu_sqrt_d, {SqrtDouble, FdDouble, FsDouble, yes, yes}},
        {Id::cpu_cvt_s_w, {ConvertSFromW, Fd, FsU32L, yes, no}},
        {Id::cpu_cvt_w_s, {ConvertWFromS, FdU32L, Fs, yes, no}},
        {Id::cpu_cvt_d_w, {ConvertDFromW, FdDouble, FsU32L, yes, no}},
        {Id::cpu_cvt_w_d, {ConvertWFromD, FdU32L, FsDouble, yes, no}},
        {Id::cpu_cvt_d_s, {ConvertDFromS, FdDouble, Fs, yes, yes}},
        {Id::cpu_cvt_s_d, {ConvertSFromD, Fd, FsDouble, yes, yes}},
        {Id::cpu_cvt_d_l, {ConvertDFromL, FdDouble, FsU64, yes, no}},
        {Id::cpu_cvt_l_d, {ConvertLFromD, FdU64, FsDouble, yes, yes}},
        {Id::cpu_cvt_s_l, {ConvertSFromL, Fd, FsU64, yes, no}},
        {Id::cpu_cvt_l_s, {ConvertLFromS, FdU64, Fs, yes, yes}},
        {Id::cpu_trunc_w_s, {TruncateWFromS, FdU32L, Fs, yes, no}},
        {Id::cpu_trunc_w_d, {TruncateWFromD, FdU32L, FsDouble, yes, no}},
        {Id::cpu_round_w_s, {RoundWFromS, FdU32L, Fs, yes, no}},
        {Id::cpu_round_w_d, {RoundWFromD, FdU32L, FsDouble, yes, no}},
        {Id::cpu_ceil_w_s, {CeilWFromS, FdU32L, Fs, yes, no}},
        {Id::cpu_ceil_w_d, {CeilWFromD, FdU32L, FsDouble, yes, no}},
        {Id::cpu_floor_w_s, {FloorWFromS, FdU32L, Fs, yes, no}},
        {Id::cpu_floor_w_d, {FloorWFromD, FdU32L, FsDouble, yes, no}},
    });
}

// A row reads: comparison, operands, then a flag set for the linking forms (bgezal, bltzal and
// their likely forms) and a flag set for the likely forms, whose names end in an extra l. A likely
// branch runs its delay slot only when taken, so mixing up the last flag changes what the program
// does.
std::unordered_map<Id, ConditionalBranchOp> build_conditional_branch_ops() {
    constexpr bool yes = true;
    constexpr bool no = false;
    // Comparisons with zero need ToS64: a register of all ones is -1 and takes bltz, but as an
    // unsigned number it would never be below zero. beq and bne need no conversion, because
    // equality is the same for either signedness. The bc1 rows test the flag that the c.* rows of
    // the binary table write to Cop1cs: after c.lt.s of 1.0 and 2.0 it is 1, so bc1t is taken and
    // bc1f is not.
    return build_table<ConditionalBranchOp>({
        {Id::cpu_beq, {Equal, operands(Rs, Rt), no, no}},
        {Id::cpu_beql, {Equal, operands(Rs, Rt), no, yes}},
        {Id::cpu_bne, {NotEqual, operands(Rs, Rt), no, no}},
        {Id::cpu_bnel, {NotEqual, operands(Rs, Rt), no, yes}},
        {Id::cpu_bgez, {GreaterEq, operands(Rs, Zero, ToS64), no, no}},
        {Id::cpu_bgezl, {GreaterEq, operands(Rs, Zero, ToS64), no, yes}},
        {Id::cpu_bgtz, {Greater, operands(Rs, Zero, ToS64), no, no}},
        {Id::cpu_bgtzl, {Greater, operands(Rs, Zero, ToS64), no, yes}},
        {Id::cpu_blez, {LessEq, operands(Rs, Zero, ToS64), no, no}},
        {Id::cpu_blezl, {LessEq, operands(Rs, Zero, ToS64), no, yes}},
        {Id::cpu_bltz, {Less, operands(Rs, Zero, ToS64), no, no}},
        {Id::cpu_bltzl, {Less, operands(Rs, Zero, ToS64), no, yes}},
        {Id::cpu_bgezal, {GreaterEq, operands(Rs, Zero, ToS64), yes, no}},
        {Id::cpu_bgezall, {GreaterEq, operands(Rs, Zero, ToS64), yes, yes}},
        {Id::cpu_bltzal, {Less, operands(Rs, Zero, ToS64), yes, no}},
        {Id::cpu_bltzall, {Less, operands(Rs, Zero, ToS64), yes, yes}},
        {Id::cpu_bc1f, {Equal, operands(Cop1cs, Zero), no, no}},
        {Id::cpu_bc1fl, {Equal, operands(Cop1cs, Zero), no, yes}},
        {Id::cpu_bc1t, {NotEqual, operands(Cop1cs, Zero), no, no}},
        {Id::cpu_bc1tl, {NotEqual, operands(Cop1cs, Zero), no, yes}},
    });
}

// A row holds only the store type and the operand with the value. Base register and offset are not
// listed, as every MIPS store here takes them from Rs and the signed immediate. The float stores
// read raw bits, FtU64 or FtU32L, so the value reaches memory unconverted.
std::unordered_map<Id, StoreOp> build_store_ops() {
    return build_table<StoreOp>({
        {Id::cpu_sd, {SD, Rt}},
        {Id::cpu_sdl, {SDL, Rt}},
        {Id::cpu_sdr, {SDR, Rt}},
        {Id::cpu_sw, {SW, Rt}},
        {Id::cpu_swl, {SWL, Rt}},
        {Id::cpu_swr, {SWR, Rt}},
        {Id::cpu_sh, {SH, Rt}},
        {Id::cpu_sb, {SB, Rt}},
        {Id::cpu_sdc1, {SDC1, FtU64}},
        {Id::cpu_swc1, {SWC1, FtU32L}},
    });
}

// Each entry is a function name, an infix operator or both. ADD32 has only a name, Add64 only an
// operator, and Sll32 has both, the outer S32 cutting the shifted value to 32 bits. Nor uses "~"
// as its function around "|": 5 and 3 give ~7, which is -8.
std::array<BinaryOpFields, binary_op_type_count> build_binary_op_fields() {
    // Types without a set line below keep two empty strings, so a new BinaryOpType with a C
    // notation needs its own line.
    std::array<BinaryOpFields, binary_op_type_count> fields{};
    std::array<bool, binary_op_type_count> assigned{};
    const auto set = [&](BinaryOpType type, std::string_view func, std::string_view infix) {
        const size_t index = static_cast<size_t>(type);
        // Catches a line copied without changing its type, which would otherwise silently replace
        // the earlier text. The array is built during static initialization, where an uncaught
        // exception ends the program before main.
        if (assigned[index]) {
            throw std::logic_error("binary_op_fields: a type is assigned twice");
        }
        assigned[index] = true;
        fields[index] = BinaryOpFields{func, infix};
    };
    set(Add32, "ADD32", "");
    set(Sub32, "SUB32", "");
    set(Add64, "", "+");
    set(Sub64, "", "-");
    set(AddFloat, "", "+");
    set(AddDouble, "", "+");
    set(SubFloat, "", "-");
    set(SubDouble, "", "-");
    set(MulFloat, "MUL_S", "");
    set(MulDouble, "MUL_D", "");
    set(DivFloat, "DIV_S", "");
    set(DivDouble, "DIV_D", "");
    set(And, "", "&");
    set(Or, "", "|");
    set(Nor, "~", "|");
    set(Xor, "", "^");
    set(Sll32, "S32", "<<");
    set(Sll64, "", "<<");
    set(Srl32, "S32", ">>");
    set(Srl64, "", ">>");
    set(Sra32, "S32", ">>");
    set(Sra64, "", ">>");
    set(Equal, "", "==");
    set(NotEqual, "", "!=");
    set(Less, "", "<");
    set(LessEq, "", "<=");
    set(Greater, "", ">");
    set(GreaterEq, "", ">=");
    set(EqualFloat, "", "==");
    set(LessFloat, "", "<");
    set(LessEqFloat, "", "<=");
    set(EqualDouble, "", "==");
    set(LessDouble, "", "<");
    set(LessEqDouble, "", "<=");
    set(LD, "LD", "");
    set(LW, "MEM_W", "");
    set(LWU, "MEM_WU", "");
    set(LH, "MEM_H", "");
    set(LHU, "MEM_HU", "");
    set(LB, "MEM_B", "");
    set(LBU, "MEM_BU", "");
    set(LDL, "do_ldl", "");
    set(LDR, "do_ldr", "");
    set(LWL, "do_lwl", "");
    set(LWR, "do_lwr", "");
    set(True, "", "");
    set(False, "", "");
    // Srl32 and Sra32 have the same text, as do Srl64 and Sra64. What separates them is the
    // conversion of the shifted operand in the binary table, so a row with the wrong conversion
    // gives the wrong kind of shift.
    return fields;
}

}  // namespace

// The builders use only constants, so the order of these five definitions does not matter.
// Initializers of globals in other source files must not read them, since C++ does not fix the
// order between files. The maps are const, so lookups go through find or at; operator[] is not
// available.
const std::unordered_map<InstrId, BinaryOp> binary_ops = build_binary_ops();
const std::unordered_map<InstrId, UnaryOp> unary_ops = build_unary_ops();
const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops = build_conditional_branch_ops();
const std::unordered_map<InstrId, StoreOp> store_ops = build_store_ops();
const std::array<BinaryOpFields, binary_op_type_count> binary_op_fields = build_binary_op_fields();

// Reduces the different views of a float register, such as single, double or raw bits, to the
// instruction field that names it: FsDouble and FsU32L both give Fs. Operands outside the three
// fields, like Rt or Cop1cs, give None.
FloatRegisterGroup float_register_group(Operand operand) {
    switch (operand) {
        case Fd:
        case FdDouble:
        case FdU32L:
        case FdReserved:
        case FdU64:
            return FloatRegisterGroup::Fd;
        case Fs:
        case FsDouble:
        case FsU32L:
        case FsReserved:
        case FsU64:
            return FloatRegisterGroup::Fs;
        case Ft:
        case FtDouble:
        case FtU32L:
        case FtReserved:
        case FtU64:
            return FloatRegisterGroup::Ft;
        default:
            // The qualifier matters: a bare None in this file is the one from UnaryOpType.
            return FloatRegisterGroup::None;
    }
}

// A range test on the declaration order of Operand, so an enumerator moved into or out of the
// stretch from Fd to FtDouble changes the answer.
bool is_float_value(Operand operand) { return operand >= Fd && operand <= FtDouble; }

// Ends at the same enumerator as is_float_value, so the double operands have to stay together as
// the last part of the float range.
bool is_double_value(Operand operand) { return operand >= FdDouble && operand <= FtDouble; }

}  // namespace N64Relux
