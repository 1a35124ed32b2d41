// The live generator's data operations: the table operations over the
// operand records, multiply and divide, coprocessor accesses, system calls,
// breaks, idle loops and events, with the host helpers the code calls.

#include <asmjit/x86.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "N64Relux/LiveGenerator.h"
#include "N64Relux/LiveGeneratorState.h"

namespace N64Relux {

namespace live {

using asmjit::imm;
using asmjit::Label;

namespace {

// Picks the register number out of the instruction's fields. The default answers ft for whatever
// is not listed above, immediates included, so a caller must know beforehand that the operand
// names a register: names_r0 asks is_gpr first, and render_operand calls this from its register
// cases.
int register_of(Operand operand, const InstructionContext& ctx) {
    switch (operand) {
        case Operand::Rd:
            return ctx.rd;
        case Operand::Rs:
            return ctx.rs;
        case Operand::Rt:
            return ctx.rt;
        case Operand::Fd:
        case Operand::FdDouble:
        case Operand::FdU32L:
        case Operand::FdU64:
            return ctx.fd;
        case Operand::Fs:
        case Operand::FsDouble:
        case Operand::FsU32L:
        case Operand::FsU64:
            return ctx.fs;
        default:
            return ctx.ft;
    }
}

// True for the views of a floating-point register as one 32-bit word. They need care because an
// odd register's word is reached through a pointer in the context, which costs a scratch register.
bool is_u32l(Operand operand) {
    return operand == Operand::FdU32L || operand == Operand::FsU32L || operand == Operand::FtU32L;
}

bool is_gpr(Operand operand) { return operand == Operand::Rd || operand == Operand::Rs || operand == Operand::Rt; }

// r0 reads as zero and ignores writes. The is_gpr test comes first so that f0, which is register
// number 0 as well but an ordinary register, is not taken for it.
bool names_r0(Operand operand, const InstructionContext& ctx) {
    return is_gpr(operand) && register_of(operand, ctx) == 0;
}

// Writes the full 64 bits to a pinned register or a cell, but four bytes to a word view: the four
// bytes next to it may belong to another floating-point register and must survive.
void store64(x86::Assembler& a, const OperandValue& out, const x86::Gp& src) {
    if (out.kind == OperandValue::Kind::Reg) {
        a.mov(out.reg, src);
    } else if (out.u32l) {
        a.mov(out.mem(4), src.r32());
    } else {
        a.mov(out.mem(8), src);
    }
}

// Writes four bytes and leaves the upper half of a memory cell as it was. With a pinned register
// the 32-bit move clears the upper half instead, as x86-64 does for 32-bit register writes.
void store32(x86::Assembler& a, const OperandValue& out, const x86::Gp& src) {
    if (out.kind == OperandValue::Kind::Reg) {
        a.mov(out.reg.r32(), src.r32());
    } else {
        a.mov(out.mem(4), src.r32());
    }
}

// The low 32 bits of a general register (0 for r0).
void load_gpr32(x86::Assembler& a, const x86::Gp& dst, int reg) {
    if (reg == 0) {
        a.xor_(dst.r32(), dst.r32());
    } else {
        // The host is little-endian, so the low word is at the start of the 8-byte cell. The
        // 32-bit move also clears the upper half of dst, which the unsigned multiply and divide
        // count on.
        a.mov(dst.r32(), x86::dword_ptr(S1, kGprOffset + 8 * reg));
    }
}

void load_gpr64(x86::Assembler& a, const x86::Gp& dst, int reg) {
    if (reg == 0) {
        // Clearing the 32-bit form clears the whole 64-bit register. The xor changes the flags, so
        // operands have to be loaded before the compare or test whose result is wanted, not
        // between it and its jump or setcc.
        a.xor_(dst.r32(), dst.r32());
    } else {
        a.mov(dst, x86::qword_ptr(S1, kGprOffset + 8 * reg));
    }
}

// Gives the signed word forms a full 64-bit operand: a cell whose low word is 0xFFFFFFFE becomes
// -2, whatever its upper half holds.
void sign_extend_gpr32(x86::Assembler& a, const x86::Gp& dst, int reg) {
    if (reg == 0) {
        a.xor_(dst.r32(), dst.r32());
    } else {
        a.movsxd(dst, x86::dword_ptr(S1, kGprOffset + 8 * reg));
    }
}

// Calls through an absolute address in rax, so the distance between the generated code and the
// host function does not matter. Arguments must be in place already. The callee may change R0 to
// R3, rax, rcx, rdx, rsi, rdi and the xmm registers, while S0 to S4 are callee-saved and survive.
void emit_host_call(x86::Assembler& a, const void* function) {
    a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(function)));
    a.call(x86::rax);
}

// The relocated address of a HI16/LO16 pair in dst (64 bits, sign-extended
// from 32): the section's current load address read at run time plus the offset.
void emit_relocated_address(x86::Assembler& a, const LiveGeneratorInputs& inputs, const InstructionContext& ctx,
                            const x86::Gp& dst) {
    // The address of the table slot is fixed into the code, while its content is read each time
    // the code runs. A section can therefore be given another address without generating again,
    // but the table itself must stay where it is for as long as the code can run.
    const int32_t* table = ctx.reloc_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(table + ctx.reloc_section)));
    a.mov(dst.r32(), x86::dword_ptr(x86::rax));
    if (ctx.reloc_offset != 0) {
        a.add(dst.r32(), imm(ctx.reloc_offset));
    }
}

// The low part: the sign-extended low 16 bits of the relocated address.
void emit_relocated_low(x86::Assembler& a, const LiveGeneratorInputs& inputs, const InstructionContext& ctx,
                        const x86::Gp& dst) {
    emit_relocated_address(a, inputs, ctx, dst);
    // Extending to the full 64 bits, not just 32, lets the result stand in for a sign-extended
    // immediate in 64-bit additions as well as in addresses.
    a.movsx(dst, dst.r16());
}

// The high part: the address less its sign-extended low part, so that adding
// the low part gives the address back.
void emit_relocated_high(x86::Assembler& a, const LiveGeneratorInputs& inputs, const InstructionContext& ctx,
                         const x86::Gp& dst) {
    emit_relocated_address(a, inputs, ctx, dst);
    // Example: for the address 0x80128000 the low part is -0x8000, so the high part is 0x80128000
    // + 0x8000 = 0x80130000, and adding -0x8000 to that gives 0x80128000 again. Masking off the
    // low 16 bits would give 0x80120000 and an address 0x10000 too low. This overwrites rcx.
    a.movsx(x86::ecx, dst.r16());
    a.sub(dst.r32(), x86::ecx);
    // Leaves the register as a lui would have: the 32-bit value sign-extended to 64 bits.
    a.movsxd(dst, dst.r32());
}

// R0 = the guest address base + offset: the low 32 bits of the sum,
// sign-extended, so that S0 + R0 stays inside the 4 GiB reservation.
void emit_address(x86::Assembler& a, const OperandValue& base, const OperandValue& offset) {
    // The sum is formed in 32 bits and wraps. Example: base 0x80000010 with offset -0x20 gives
    // 0x7FFFFFF0, which extends to a positive number, and S0 plus it is rdram + 0xFFFFFFF0, still
    // within the 4 GiB. A 64-bit sum of an unchecked register could point anywhere.
    load32(a, R0, base);
    if (offset.kind == OperandValue::Kind::Imm) {
        if (offset.imm != 0) {
            a.add(R0.r32(), imm(static_cast<int32_t>(offset.imm)));
        }
    } else if (offset.kind == OperandValue::Kind::Reg) {
        a.add(R0.r32(), offset.reg.r32());
    } else {
        a.add(R0.r32(), offset.mem(4));
    }
    // Needed after the addition, because the 32-bit operations above leave the upper half zero.
    // 0x80000000 must become -0x80000000 here, so that S0 plus it is exactly rdram.
    a.movsxd(R0, R0.r32());
}

// The address must already be extended to 64 bits, since the whole register is added to S0. The
// XOR of byte and halfword accesses has to be applied by the caller.
x86::Mem guest_at(const x86::Gp& address, uint32_t size) { return x86::ptr(S0, address, 0, 0, size); }

}  // namespace

// Mostly describes where the operand lives and emits nothing, but an odd word view emits a load of
// its pointer into scratch. Such a result holds only until scratch changes, so a caller that emits
// a host call in between has to render the operand again.
bool render_operand(x86::Assembler& a, Operand operand, const InstructionContext& ctx, const x86::Gp& scratch,
                    OperandValue& out) {
    // The fresh value is an immediate 0, so the cases below that set just imm, or nothing for r0,
    // are complete.
    out = OperandValue{};
    const auto memory = [&](const x86::Gp& base, int32_t disp) {
        out.kind = OperandValue::Kind::Mem;
        out.base = base;
        out.disp = disp;
    };
    switch (operand) {
        case Operand::Rd:
        case Operand::Rs:
        case Operand::Rt: {
            const int reg = register_of(operand, ctx);
            if (reg < 0 || reg > 31) {
                return false;
            }
            // Reading r0 becomes the constant 0 without a memory access. As an output it would be
            // an immediate, which the operations refuse, so they drop writes to r0 before they
            // render it.
            if (reg == 0) {
                out.kind = OperandValue::Kind::Imm;
            } else {
                memory(S1, kGprOffset + 8 * reg);
            }
            return true;
        }
        case Operand::Fd:
        case Operand::Fs:
        case Operand::Ft:
        case Operand::FdDouble:
        case Operand::FsDouble:
        case Operand::FtDouble:
        case Operand::FdU64:
        case Operand::FsU64:
        case Operand::FtU64: {
            const int reg = register_of(operand, ctx);
            if (reg < 0 || reg > 31) {
                return false;
            }
            // Singles, doubles and raw 64-bit values share the start of the register's own cell;
            // the operation picks four or eight bytes through mem().
            memory(S1, kFprOffset + 8 * reg);
            return true;
        }
        case Operand::FdU32L:
        case Operand::FsU32L:
        case Operand::FtU32L: {
            const int reg = register_of(operand, ctx);
            if (reg < 0 || reg > 31) {
                return false;
            }
            if (reg % 2 == 0) {
                memory(S1, kFprOffset + 8 * reg);
            } else {
                // The odd register's word in the current FR mode, through f_odd.
                if (!scratch.isValid()) {
                    return false;
                }
                // The pointer is read when the code runs, so the same code serves both FR modes.
                // The displacement counts from f1: f1 is at 0, f3 at 16 and f5 at 32 bytes from
                // it.
                a.mov(scratch, x86::qword_ptr(S1, kOddFloatsOffset));
                memory(scratch, 8 * (reg - 1));
            }
            out.u32l = true;
            return true;
        }
        case Operand::ImmU16:
            out.imm = ctx.immediate;
            return true;
        case Operand::ImmS16:
            // The cast makes 0xFFFF mean -1 here, where ImmU16 passes it on as it is.
            out.imm = static_cast<int16_t>(ctx.immediate);
            return true;
        case Operand::Sa:
            out.imm = ctx.sa;
            return true;
        case Operand::Sa32:
            // The shift forms for counts of 32 and up encode the count less 32: sa = 4 stands for
            // a shift by 36.
            out.imm = ctx.sa + 32;
            return true;
        case Operand::Cop1cs:
            // The flag, and hi and lo below, have no cell in the context while a function runs.
            // Reads and writes go straight to the pinned register.
            out.kind = OperandValue::Kind::Reg;
            out.reg = S2;
            return true;
        case Operand::Hi:
            out.kind = OperandValue::Kind::Reg;
            out.reg = S3;
            return true;
        case Operand::Lo:
            out.kind = OperandValue::Kind::Reg;
            out.reg = S4;
            return true;
        case Operand::Zero:
            out.imm = 0;
            return true;
        default:
            // An operand without a rendering here fails the whole unit through the callers'
            // errored_ flag.
            return false;
    }
}

// Fills all 64 bits of dst. A word view is zero-extended, because its neighbouring four bytes are
// not part of the value; a caller that needs the sign has to extend it itself.
void load64(x86::Assembler& a, const x86::Gp& dst, const OperandValue& value) {
    switch (value.kind) {
        case OperandValue::Kind::Imm:
            if (value.imm == 0) {
                a.xor_(dst.r32(), dst.r32());
            } else {
                a.mov(dst, imm(value.imm));
            }
            break;
        case OperandValue::Kind::Mem:
            if (value.u32l) {
                a.mov(dst.r32(), value.mem(4));
            } else {
                a.mov(dst, value.mem(8));
            }
            break;
        case OperandValue::Kind::Reg:
            a.mov(dst, value.reg);
            break;
    }
}

void load32(x86::Assembler& a, const x86::Gp& dst, const OperandValue& value) {
    switch (value.kind) {
        case OperandValue::Kind::Imm:
            if (value.imm == 0) {
                a.xor_(dst.r32(), dst.r32());
            } else {
                // The cast keeps the low 32 bits, so -1 is loaded as 0xFFFFFFFF with the upper
                // half of dst cleared, just as the memory and register forms leave it.
                a.mov(dst.r32(), imm(static_cast<uint32_t>(value.imm)));
            }
            break;
        case OperandValue::Kind::Mem:
            a.mov(dst.r32(), value.mem(4));
            break;
        case OperandValue::Kind::Reg:
            a.mov(dst.r32(), value.reg.r32());
            break;
    }
}

void compare64(x86::Assembler& a, const x86::Gp& dst, const OperandValue& value) {
    switch (value.kind) {
        case OperandValue::Kind::Imm:
            // An x86 compare takes at most a 32-bit immediate, which it sign-extends. The
            // immediates of render_operand are 16-bit values or shift counts, so they fit.
            a.cmp(dst, imm(value.imm));
            break;
        case OperandValue::Kind::Mem:
            a.cmp(dst, value.mem(8));
            break;
        case OperandValue::Kind::Reg:
            a.cmp(dst, value.reg);
            break;
    }
}

}  // namespace live

// Host helpers called by the generated code.
namespace {

// The MIPS default result of an invalid float-to-integer conversion (NaN or
// out of range) with the invalid-operation exception off: the largest positive
// integer, as the CPU gives it. Host casts of such values are undefined.
template <typename Int, typename Float>
Int to_integer(Float rounded) {
    // For int32_t and float, the maximum 2147483647 rounds to 2147483648 on conversion, and taking
    // 1 from -2147483648 rounds back to the same number. For double both steps are exact. Either
    // way low ends as -2147483648.
    constexpr Float low = -static_cast<Float>(std::numeric_limits<Int>::max()) - 1;  // -2^(n-1), exact
    constexpr Float high = -low;                                                     // 2^(n-1), exact
    // Written as a negated range test so that NaN, for which both comparisons are false, takes
    // this branch too. For 32 bits, -2147483648.0 is still converted, while 2147483648.0 and -3e9
    // both give 2147483647.
    if (!(rounded >= low && rounded < high)) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(rounded);
}

// In the thread's current rounding mode (cvt.w, cvt.l).
int32_t cvt_w_s(float x) { return to_integer<int32_t>(std::rint(x)); }
// rint follows the mode that write_cop1_cs set on this thread: 2.5 gives 2 when rounding to
// nearest and 3 when rounding upward.
int32_t cvt_w_d(double x) { return to_integer<int32_t>(std::rint(x)); }
int64_t cvt_l_s(float x) { return to_integer<int64_t>(std::rint(x)); }
int64_t cvt_l_d(double x) { return to_integer<int64_t>(std::rint(x)); }
// Rounds toward zero whatever the thread's mode is: 1.5 gives 1 and -1.5 gives -1.
int32_t trunc_w_s(float x) { return to_integer<int32_t>(std::trunc(x)); }
int32_t trunc_w_d(double x) { return to_integer<int32_t>(std::trunc(x)); }
int64_t trunc_l_s(float x) { return to_integer<int64_t>(std::trunc(x)); }
int64_t trunc_l_d(double x) { return to_integer<int64_t>(std::trunc(x)); }
// round.w and round.l round to nearest with ties to even, as the CPU does,
// whatever the thread's rounding mode: std::round takes halves away from zero,
// so a tie (an exact half: x - trunc(x) is exact) takes the even neighbour.
template <typename T>
T round_half_even(T x) {
    // For a tie the nearest multiple of two is the even neighbour, and halving the tie cannot give
    // another tie. 2.5 becomes 2 * round(1.25) = 2, 3.5 becomes 2 * round(1.75) = 4, and -2.5
    // becomes -2. NaN fails this test, passes through std::round and is caught in to_integer.
    if (std::fabs(x - std::trunc(x)) == T(0.5)) {
        return T(2) * std::round(x / T(2));
    }
    return std::round(x);
}
int32_t round_w_s(float x) { return to_integer<int32_t>(round_half_even(x)); }
int32_t round_w_d(double x) { return to_integer<int32_t>(round_half_even(x)); }
int64_t round_l_s(float x) { return to_integer<int64_t>(round_half_even(x)); }
int64_t round_l_d(double x) { return to_integer<int64_t>(round_half_even(x)); }
// Rounds toward positive infinity in every mode, so -1.5 gives -1 where floor gives -2.
int32_t ceil_w_s(float x) { return to_integer<int32_t>(std::ceil(x)); }
int32_t ceil_w_d(double x) { return to_integer<int32_t>(std::ceil(x)); }
int64_t ceil_l_s(float x) { return to_integer<int64_t>(std::ceil(x)); }
int64_t ceil_l_d(double x) { return to_integer<int64_t>(std::ceil(x)); }
int32_t floor_w_s(float x) { return to_integer<int32_t>(std::floor(x)); }
int32_t floor_w_d(double x) { return to_integer<int32_t>(std::floor(x)); }
int64_t floor_l_s(float x) { return to_integer<int64_t>(std::floor(x)); }
int64_t floor_l_d(double x) { return to_integer<int64_t>(std::floor(x)); }

// The MIPS rounding-mode field of the thread's floating-point environment.
int32_t read_cop1_cs() {
    // The numbers returned are the indices of kModes in write_cop1_cs. The two must stay in step,
    // or code that saves the mode and restores it later would end with a different one.
    switch (std::fegetround()) {
        case FE_TOWARDZERO:
            return 1;
        case FE_UPWARD:
            return 2;
        case FE_DOWNWARD:
            return 3;
        default:
            return 0;
    }
}

// Sets the thread's rounding mode from the low two bits and tells the owner,
// which keeps it as the running guest thread's mode.
void write_cop1_cs(uint32_t value, relux_context* ctx, void (*changed)(relux_context*, int)) {
    static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    // The mask keeps the index inside the table whatever the guest register holds: a value ending
    // in binary 10 selects index 2, FE_UPWARD.
    const int mode = kModes[value & 3];
    // This takes effect for the generated SSE arithmetic as well as for std::rint in the helpers,
    // since on x86-64 the call sets the mode of both floating-point units. It comes before the
    // owner is told, so the callback already runs in the new mode.
    std::fesetround(mode);
    if (changed != nullptr) {
        changed(ctx, mode);
    }
}

// A syscall in a unit whose owner handles none: the guest cannot go on.
[[noreturn]] void missing_syscall_handler(uint32_t instruction_address) {
    std::fprintf(stderr, "Encountered syscall at original vram 0x%08X with no system-call handler\n",
                 instruction_address);
    // _Exit ends the process without flushing the standard streams, so output still in their
    // buffers would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

using namespace live;

// Callers load the argument registers first, because the call is emitted here at once. The result
// tells them whether a call exists whose return value they may store. A missing entry is noticed
// while generating, so the code never holds a call to address 0.
bool LiveGenerator::emit_entry_call(const void* entry) const {
    if (entry == nullptr) {
        errored_ = true;
        return false;
    }
    emit_host_call(gen_context_->a(), entry);
    return true;
}

// Emits one two-operand instruction: the checks come first, then the operands are rendered, then
// the value is computed in R0 (R2 for the unaligned loads) and stored. Working in scratch lets the
// output be the same register as an input. A failed check sets errored_, which fails the unit even
// though later operations are still accepted.
void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    x86::Assembler& a = gen_context_->a();
    // A result meant for r0 is dropped together with its computation, so a load into r0 emits no
    // memory access.
    if (names_r0(op.output, ctx)) {
        return;
    }
    const Operand first = op.operands.operands[0];
    const Operand second = op.operands.operands[1];
    const UnaryOpType first_conversion = op.operands.operand_operations[0];
    const UnaryOpType second_conversion = op.operands.operand_operations[1];
    // A range test, so it depends on the load types standing together in the enumeration from LD
    // to LWR.
    const bool is_load = op.type >= BinaryOpType::LD && op.type <= BinaryOpType::LWR;
    // A word view is accepted as the output of a 32-bit load and nowhere else in this function;
    // the operands are rendered below without a scratch register for its pointer.
    if (is_u32l(first) || is_u32l(second) || (is_u32l(op.output) && op.type != BinaryOpType::LW)) {
        errored_ = true;
        return;
    }
    // A relocated instruction must be a low half used as the immediate of an addition or a load.
    // Otherwise the unit fails, since emitting the immediate as it stands would ignore where the
    // section is loaded.
    if (ctx.reloc_kind != 0 &&
        (ctx.reloc_kind != reloc_mips_lo16 || (second != Operand::ImmS16 && second != Operand::ImmU16) ||
         (op.type != BinaryOpType::Add32 && op.type != BinaryOpType::Add64 && !is_load))) {
        errored_ = true;
        return;
    }
    // The conversions let through get no code of their own. ToS64 on the first operand selects the
    // signed compares below, and the x86 shifts apply the count masks. A conversion that would
    // need code is refused here.
    if (first_conversion == UnaryOpType::ToS32 || first_conversion > UnaryOpType::ToU64 ||
        (second_conversion != UnaryOpType::None && second_conversion != UnaryOpType::ToS64 &&
         second_conversion != UnaryOpType::ToU64 && second_conversion != UnaryOpType::Mask5 &&
         second_conversion != UnaryOpType::Mask6)) {
        errored_ = true;
        return;
    }
    OperandValue out;
    OperandValue lhs;
    OperandValue rhs;
    // R1 may hold the pointer to an odd output word from here until the store at the end, so the
    // code in between must leave it alone. An immediate output has nowhere to be written.
    if (!render_operand(a, op.output, ctx, R1, out) || !render_operand(a, first, ctx, x86::Gp(), lhs) ||
        !render_operand(a, second, ctx, x86::Gp(), rhs) || out.kind == OperandValue::Kind::Imm) {
        errored_ = true;
        return;
    }
    if (ctx.reloc_kind == reloc_mips_lo16) {
        // The immediate in the instruction is replaced as a whole by the low part computed at run
        // time. R2 is free for it, because R0 takes the address or sum and R1 may belong to the
        // output.
        emit_relocated_low(a, inputs_, ctx, R2);
        rhs = OperandValue{};
        rhs.kind = OperandValue::Kind::Reg;
        rhs.reg = R2;
    }
    const bool is_signed = first_conversion == UnaryOpType::ToS64;
    // The SSE instructions below take their operands from memory, so pinned registers and
    // immediates fail the unit instead of being read through an empty base register.
    const auto float_operands = [&]() {
        if (lhs.kind != OperandValue::Kind::Mem || rhs.kind != OperandValue::Kind::Mem ||
            out.kind != OperandValue::Kind::Mem) {
            errored_ = true;
            return false;
        }
        return true;
    };
    const auto shift_count = [&](bool wide) {
        // The count in cl, or an immediate; the x86 shift masks it to 5 or 6 bits as MIPS does.
        if (rhs.kind != OperandValue::Kind::Imm) {
            load32(a, x86::rcx, rhs);
        }
        return wide ? 63 : 31;
    };
    using T = BinaryOpType;
    switch (op.type) {
        case T::Add32:
        case T::Sub32:
            load32(a, R0, lhs);
            if (rhs.kind == OperandValue::Kind::Imm) {
                op.type == T::Add32 ? a.add(R0.r32(), imm(static_cast<int32_t>(rhs.imm)))
                                    : a.sub(R0.r32(), imm(static_cast<int32_t>(rhs.imm)));
            } else {
                load32(a, R3, rhs);
                op.type == T::Add32 ? a.add(R0.r32(), R3.r32()) : a.sub(R0.r32(), R3.r32());
            }
            // Word results are kept sign-extended in the 64-bit registers: 0x7FFFFFFF + 1 gives
            // 0x80000000 and is stored as 0xFFFFFFFF80000000. The addition wraps and raises
            // nothing.
            a.movsxd(R0, R0.r32());
            store64(a, out, R0);
            break;
        case T::Add64:
        case T::Sub64:
        case T::And:
        case T::Or:
        case T::Xor:
        case T::Nor:
            load64(a, R0, lhs);
            load64(a, R3, rhs);
            switch (op.type) {
                case T::Add64:
                    a.add(R0, R3);
                    break;
                case T::Sub64:
                    a.sub(R0, R3);
                    break;
                case T::And:
                    a.and_(R0, R3);
                    break;
                case T::Xor:
                    a.xor_(R0, R3);
                    break;
                default:
                    // Nor shares the or and inverts all 64 bits afterwards, so 0 nor 0 is -1.
                    a.or_(R0, R3);
                    if (op.type == T::Nor) {
                        a.not_(R0);
                    }
                    break;
            }
            store64(a, out, R0);
            break;
        case T::AddFloat:
        case T::SubFloat:
        case T::MulFloat:
        case T::DivFloat:
            if (!float_operands()) {
                return;
            }
            // The arithmetic rounds in the mode that write_cop1_cs set on the thread. Going
            // through xmm0 allows the output to be one of the inputs, and the 4-byte store keeps
            // the other half of the output's cell.
            a.movss(x86::xmm0, lhs.mem(4));
            if (op.type == T::AddFloat) {
                a.addss(x86::xmm0, rhs.mem(4));
            } else if (op.type == T::SubFloat) {
                a.subss(x86::xmm0, rhs.mem(4));
            } else if (op.type == T::MulFloat) {
                a.mulss(x86::xmm0, rhs.mem(4));
            } else {
                a.divss(x86::xmm0, rhs.mem(4));
            }
            a.movss(out.mem(4), x86::xmm0);
            break;
        case T::AddDouble:
        case T::SubDouble:
        case T::MulDouble:
        case T::DivDouble:
            if (!float_operands()) {
                return;
            }
            a.movsd(x86::xmm0, lhs.mem(8));
            if (op.type == T::AddDouble) {
                a.addsd(x86::xmm0, rhs.mem(8));
            } else if (op.type == T::SubDouble) {
                a.subsd(x86::xmm0, rhs.mem(8));
            } else if (op.type == T::MulDouble) {
                a.mulsd(x86::xmm0, rhs.mem(8));
            } else {
                a.divsd(x86::xmm0, rhs.mem(8));
            }
            a.movsd(out.mem(8), x86::xmm0);
            break;
        case T::Sll32:
        case T::Srl32: {
            const int mask = shift_count(false);
            load32(a, R0, lhs);
            if (rhs.kind == OperandValue::Kind::Imm) {
                const uint32_t count = static_cast<uint32_t>(rhs.imm) & mask;
                op.type == T::Sll32 ? a.shl(R0.r32(), imm(count)) : a.shr(R0.r32(), imm(count));
            } else {
                op.type == T::Sll32 ? a.shl(R0.r32(), x86::cl) : a.shr(R0.r32(), x86::cl);
            }
            // The logical right shift is sign-extended too, which shows for a count of 0:
            // 0x80000000 is stored as 0xFFFFFFFF80000000, while a shift by 1 gives 0x40000000.
            a.movsxd(R0, R0.r32());
            store64(a, out, R0);
            break;
        }
        // Bits of the upper half can thus move into the result: 0x0000000100000000 shifted by 4
        // leaves 0x10000000, where a 32-bit shift would give 0.
        case T::Sra32:
            // The 64-bit value shifted arithmetically, then its low word sign-extended.
            load64(a, R0, lhs);
            if (rhs.kind == OperandValue::Kind::Imm) {
                a.sar(R0, imm(static_cast<uint32_t>(rhs.imm) & 31));
            } else {
                load32(a, x86::rcx, rhs);
                // The shift works on a 64-bit register, where x86 masks the count to 6 bits.
                // Without this mask a count of 33 would shift by 33 instead of 1.
                a.and_(x86::ecx, imm(31));
                a.sar(R0, x86::cl);
            }
            a.movsxd(R0, R0.r32());
            store64(a, out, R0);
            break;
        case T::Sll64:
        case T::Srl64:
        case T::Sra64: {
            const int mask = shift_count(true);
            load64(a, R0, lhs);
            if (rhs.kind == OperandValue::Kind::Imm) {
                // Sa32 counts arrive here as 32 to 63 and pass the 6-bit mask unchanged.
                const uint32_t count = static_cast<uint32_t>(rhs.imm) & mask;
                if (op.type == T::Sll64) {
                    a.shl(R0, imm(count));
                } else if (op.type == T::Srl64) {
                    a.shr(R0, imm(count));
                } else {
                    a.sar(R0, imm(count));
                }
            } else if (op.type == T::Sll64) {
                a.shl(R0, x86::cl);
            } else if (op.type == T::Srl64) {
                a.shr(R0, x86::cl);
            } else {
                a.sar(R0, x86::cl);
            }
            store64(a, out, R0);
            break;
        }
        case T::Equal:
        case T::NotEqual:
        case T::Less:
        case T::LessEq:
        case T::Greater:
        case T::GreaterEq:
            load64(a, R0, lhs);
            if (rhs.kind == OperandValue::Kind::Imm) {
                compare64(a, R0, rhs);
            } else {
                load64(a, R3, rhs);
                a.cmp(R0, R3);
            }
            switch (op.type) {
                case T::Equal:
                    a.sete(x86::al);
                    break;
                case T::NotEqual:
                    a.setne(x86::al);
                    break;
                case T::Less:
                    // Signedness matters for values with the top bit set: -1 is less than 1 in the
                    // signed form, but is the largest value in the unsigned one.
                    is_signed ? a.setl(x86::al) : a.setb(x86::al);
                    break;
                case T::LessEq:
                    is_signed ? a.setle(x86::al) : a.setbe(x86::al);
                    break;
                case T::Greater:
                    is_signed ? a.setg(x86::al) : a.seta(x86::al);
                    break;
                default:
                    is_signed ? a.setge(x86::al) : a.setae(x86::al);
                    break;
            }
            // setcc writes just the low byte of rax. Widening it into the 32-bit register gives a
            // clean 64-bit 0 or 1.
            a.movzx(R0.r32(), x86::al);
            store64(a, out, R0);
            break;
        case T::EqualFloat:
        case T::LessFloat:
        case T::LessEqFloat:
        case T::EqualDouble:
        case T::LessDouble:
        case T::LessEqDouble: {
            if (lhs.kind != OperandValue::Kind::Mem || rhs.kind != OperandValue::Kind::Mem) {
                errored_ = true;
                return;
            }
            // False whenever an operand is NaN (the unordered result sets ZF, PF and CF).
            const bool is_double = op.type >= T::EqualDouble;
            const uint32_t size = is_double ? 8 : 4;
            const bool equal = op.type == T::EqualFloat || op.type == T::EqualDouble;
            // The orderings are tested the other way round: lhs < rhs is checked as rhs > lhs. The
            // "above" conditions need CF clear, and an unordered compare sets CF, so 1.0 < NaN
            // gives 0. Testing "below" on the direct order would give 1.
            const OperandValue& left = equal ? lhs : rhs;
            const OperandValue& right = equal ? rhs : lhs;
            if (is_double) {
                a.movsd(x86::xmm0, left.mem(size));
                a.ucomisd(x86::xmm0, right.mem(size));
            } else {
                a.movss(x86::xmm0, left.mem(size));
                a.ucomiss(x86::xmm0, right.mem(size));
            }
            if (equal) {
                a.sete(x86::al);
                // An unordered compare sets ZF as if the operands were equal, so equality also
                // requires PF clear.
                a.setnp(x86::cl);
                a.and_(x86::al, x86::cl);
            } else if (op.type == T::LessFloat || op.type == T::LessDouble) {
                a.seta(x86::al);  // right > left
            } else {
                a.setae(x86::al);  // right >= left
            }
            a.movzx(R0.r32(), x86::al);
            store64(a, out, R0);
            break;
        }
        case T::LD:
            emit_address(a, lhs, rhs);
            a.mov(R0, guest_at(R0, 8));
            // The 8-byte read finds the word of the lower guest address in its low half. The
            // doubleword 0x1122334455667788 is read as 0x5566778811223344, and the rotation puts
            // the halves in order.
            a.rol(R0, imm(32));
            store64(a, out, R0);
            break;
        case T::LW:
            emit_address(a, lhs, rhs);
            // A floating-point target takes just the word, which leaves the other half of its cell
            // alone; a general register takes it sign-extended to 64 bits.
            if (out.u32l) {
                a.mov(R0.r32(), guest_at(R0, 4));
                store32(a, out, R0);
            } else {
                a.movsxd(R0, guest_at(R0, 4));
                store64(a, out, R0);
            }
            break;
        case T::LWU:
            emit_address(a, lhs, rhs);
            a.mov(R0.r32(), guest_at(R0, 4));
            store64(a, out, R0);
            break;
        case T::LH:
        case T::LHU:
            emit_address(a, lhs, rhs);
            // Within the host-order word 0x11223344 the guest's first halfword, 0x1122, is in host
            // bytes 2 and 3, so guest offset 0 becomes 2 and offset 2 becomes 0. The XOR follows
            // the sign extension and changes low bits only, so the address stays in range.
            a.xor_(R0, imm(2));
            op.type == T::LH ? a.movsx(R0, guest_at(R0, 2)) : a.movzx(R0.r32(), guest_at(R0, 2));
            store64(a, out, R0);
            break;
        case T::LB:
        case T::LBU:
            emit_address(a, lhs, rhs);
            a.xor_(R0, imm(3));
            op.type == T::LB ? a.movsx(R0, guest_at(R0, 1)) : a.movzx(R0.r32(), guest_at(R0, 1));
            store64(a, out, R0);
            break;
        // An unaligned load merges part of the aligned word or doubleword around the address into
        // the old register value. With the word AABBCCDD in memory, the register 11223344 and
        // address offset 1, LWL shifts by 8 and gives BBCCDD44, and LWR shifts by 16 and gives
        // 1122AABB.
        case T::LWL:
        case T::LWR:
        case T::LDL:
        case T::LDR: {
            const bool doubleword = op.type == T::LDL || op.type == T::LDR;
            const bool left = op.type == T::LWL || op.type == T::LDL;
            const uint32_t m = doubleword ? 7 : 3;
            emit_address(a, lhs, rhs);
            // The byte offset is saved before the next step clears it from the address, and the
            // load after that replaces the address in R0 by the data.
            a.mov(x86::ecx, R0.r32());
            a.and_(x86::ecx, imm(m));
            a.and_(R0, imm(~int64_t{m}));
            if (doubleword) {
                a.mov(R0, guest_at(R0, 8));
                a.rol(R0, imm(32));
            } else {
                a.movsxd(R0, guest_at(R0, 4));
            }
            if (!left) {
                // The right forms count from the other end: the shift is 8 * (m - offset) bits, so
                // offset 3 of a word shifts by 0 and takes the whole word.
                a.mov(x86::eax, imm(m));
                a.sub(x86::eax, x86::ecx);
                a.mov(x86::ecx, x86::eax);
            }
            a.shl(x86::ecx, imm(3));
            if (doubleword) {
                a.mov(R2, imm(-1));
                left ? a.shl(R2, x86::cl) : a.shr(R2, x86::cl);
            } else {
                a.mov(R2.r32(), imm(0xFFFFFFFFu));
                left ? a.shl(R2.r32(), x86::cl) : a.shr(R2.r32(), x86::cl);
                // The mask marks the bits that come from memory. For LWL bit 31 is set, so the
                // upper half is replaced by the sign of the new word. For LWR the upper half is
                // replaced just when the shift is 0 and is kept otherwise.
                a.movsxd(R2, R2.r32());
            }
            left ? a.shl(R0, x86::cl) : a.shr(R0, x86::cl);
            if (op.type == T::LWL) {
                a.movsxd(R0, R0.r32());
            }
            a.and_(R0, R2);
            a.not_(R2);
            // The output is read here as an input: the bytes outside the mask come from its old
            // value, which must still be in place.
            load64(a, R3, out);
            a.and_(R2, R3);
            a.or_(R2, R0);
            store64(a, out, R2);
            break;
        }
        // Gives 0 whatever the operands hold, NaN included; they are rendered but not read.
        case T::False:
            a.xor_(R0.r32(), R0.r32());
            store64(a, out, R0);
            break;
        default:
            errored_ = true;
            break;
    }
}

// Emits one single-operand instruction, in the same order as process_binary_op: checks, rendering,
// a relocated lui as a case of its own, then the operation. The float-to-integer conversions go
// through the host helpers, the others are emitted in place.
void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    x86::Assembler& a = gen_context_->a();
    if (names_r0(op.output, ctx)) {
        return;
    }
    // With at most one word view per operation, the scratch register R2 given to both renderings
    // below carries the pointer of one operand.
    if (is_u32l(op.output) && is_u32l(op.input)) {
        errored_ = true;
        return;
    }
    OperandValue out;
    OperandValue in;
    if (!render_operand(a, op.output, ctx, R2, out) || !render_operand(a, op.input, ctx, R2, in) ||
        out.kind == OperandValue::Kind::Imm) {
        errored_ = true;
        return;
    }
    if (ctx.reloc_kind != 0) {
        // The one relocated form here is a lui that loads the high half of an address. Its
        // immediate is ignored, and the value comes from the section's address at run time.
        if (op.type != UnaryOpType::Lui || op.input != Operand::ImmU16 || ctx.reloc_kind != reloc_mips_hi16) {
            errored_ = true;
            return;
        }
        emit_relocated_high(a, inputs_, ctx, R0);
        store64(a, out, R0);
        return;
    }
    const auto float_in = [&]() {
        if (in.kind != OperandValue::Kind::Mem || out.kind != OperandValue::Kind::Mem) {
            errored_ = true;
            return false;
        }
        return true;
    };
    // float or double into xmm0, then a helper returning a 32- or 64-bit integer.
    const auto convert_call = [&](bool is_double, const void* helper, bool wide) {
        if (!float_in()) {
            return;
        }
        // The input is read before the call, while R2 still holds the pointer of an odd input.
        // xmm0 carries the first floating-point argument, and the integer comes back in eax or
        // rax.
        is_double ? a.movsd(x86::xmm0, in.mem(8)) : a.movss(x86::xmm0, in.mem(4));
        emit_host_call(a, helper);
        // The call may change the scratch register an odd output is addressed
        // through, so the output is rendered again after it.
        OperandValue result_out;
        if (!render_operand(a, op.output, ctx, R2, result_out)) {
            errored_ = true;
            return;
        }
        if (wide) {
            store64(a, result_out, x86::rax);
        } else {
            // A 32-bit result leaves the upper half of rax undefined, so it is extended before the
            // 64-bit store; a word view then takes its low four bytes.
            a.movsxd(R0, x86::eax);
            store64(a, result_out, R0);
        }
    };
    using U = UnaryOpType;
    switch (op.type) {
        case U::None:
            // A single-precision move (mov.s) copies the single only: under FR = 0
            // the upper half of an even cell is the odd register, which it keeps.
            if (out.u32l || op.output == Operand::Fd || op.output == Operand::Fs || op.output == Operand::Ft) {
                load32(a, R0, in);
                store32(a, out, R0);
            } else {
                load64(a, R0, in);
                store64(a, out, R0);
            }
            break;
        case U::ToS32:
        case U::ToInt32:
            if (in.kind == OperandValue::Kind::Mem) {
                // The first four bytes of a cell are its low word, so this serves general
                // registers and word views alike: 0x80000000 becomes 0xFFFFFFFF80000000.
                a.movsxd(R0, in.mem(4));
            } else {
                load32(a, R0, in);
                a.movsxd(R0, R0.r32());
            }
            store64(a, out, R0);
            break;
        case U::Lui:
            if (in.kind != OperandValue::Kind::Imm) {
                errored_ = true;
                return;
            }
            // The shift is done unsigned, then the word is sign-extended as it would be in the
            // register: 0x8001 gives 0xFFFFFFFF80010000.
            a.mov(R0, imm(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(in.imm) << 16))));
            store64(a, out, R0);
            break;
        case U::NegateFloat:
        case U::AbsFloat:
            if (!float_in()) {
                return;
            }
            a.mov(R0.r32(), in.mem(4));
            // Changes the sign bit as an integer, so zero, infinity and NaN keep their other bits
            // and no rounding takes place.
            op.type == U::NegateFloat ? a.xor_(R0.r32(), imm(0x80000000u)) : a.and_(R0.r32(), imm(0x7FFFFFFF));
            a.mov(out.mem(4), R0.r32());
            break;
        case U::NegateDouble:
        case U::AbsDouble:
            if (!float_in()) {
                return;
            }
            a.mov(R0, in.mem(8));
            // The bit instructions stand in for xor and and, which cannot take a 64-bit immediate.
            op.type == U::NegateDouble ? a.btc(R0, imm(63)) : a.btr(R0, imm(63));
            a.mov(out.mem(8), R0);
            break;
        case U::SqrtFloat:
            if (!float_in()) {
                return;
            }
            a.sqrtss(x86::xmm0, in.mem(4));
            a.movss(out.mem(4), x86::xmm0);
            break;
        case U::SqrtDouble:
            if (!float_in()) {
                return;
            }
            a.sqrtsd(x86::xmm0, in.mem(8));
            a.movsd(out.mem(8), x86::xmm0);
            break;
        case U::ConvertSFromW:
        case U::ConvertSFromL:
        case U::ConvertSFromD:
            if (!float_in()) {
                return;
            }
            if (op.type == U::ConvertSFromW) {
                // Rounds in the thread's mode where a single cannot hold the integer: 16777217
                // becomes 16777216 when rounding to nearest.
                a.cvtsi2ss(x86::xmm0, in.mem(4));
            } else if (op.type == U::ConvertSFromL) {
                a.cvtsi2ss(x86::xmm0, in.mem(8));
            } else {
                a.cvtsd2ss(x86::xmm0, in.mem(8));
            }
            a.movss(out.mem(4), x86::xmm0);
            break;
        case U::ConvertDFromW:
        case U::ConvertDFromL:
        case U::ConvertDFromS:
            if (!float_in()) {
                return;
            }
            if (op.type == U::ConvertDFromW) {
                a.cvtsi2sd(x86::xmm0, in.mem(4));
            } else if (op.type == U::ConvertDFromL) {
                a.cvtsi2sd(x86::xmm0, in.mem(8));
            } else {
                a.cvtss2sd(x86::xmm0, in.mem(4));
            }
            a.movsd(out.mem(8), x86::xmm0);
            break;
        case U::ConvertWFromS:
            // A helper is called because the x86 conversion gives 0x80000000 for NaN and values
            // out of range, where to_integer gives 0x7FFFFFFF.
            convert_call(false, reinterpret_cast<const void*>(&cvt_w_s), false);
            break;
        case U::ConvertWFromD:
            convert_call(true, reinterpret_cast<const void*>(&cvt_w_d), false);
            break;
        case U::ConvertLFromS:
            convert_call(false, reinterpret_cast<const void*>(&cvt_l_s), true);
            break;
        case U::ConvertLFromD:
            convert_call(true, reinterpret_cast<const void*>(&cvt_l_d), true);
            break;
        case U::TruncateWFromS:
            convert_call(false, reinterpret_cast<const void*>(&trunc_w_s), false);
            break;
        case U::TruncateWFromD:
            convert_call(true, reinterpret_cast<const void*>(&trunc_w_d), false);
            break;
        case U::TruncateLFromS:
            convert_call(false, reinterpret_cast<const void*>(&trunc_l_s), true);
            break;
        case U::TruncateLFromD:
            convert_call(true, reinterpret_cast<const void*>(&trunc_l_d), true);
            break;
        case U::RoundWFromS:
            convert_call(false, reinterpret_cast<const void*>(&round_w_s), false);
            break;
        case U::RoundWFromD:
            convert_call(true, reinterpret_cast<const void*>(&round_w_d), false);
            break;
        case U::RoundLFromS:
            convert_call(false, reinterpret_cast<const void*>(&round_l_s), true);
            break;
        case U::RoundLFromD:
            convert_call(true, reinterpret_cast<const void*>(&round_l_d), true);
            break;
        case U::CeilWFromS:
            convert_call(false, reinterpret_cast<const void*>(&ceil_w_s), false);
            break;
        case U::CeilWFromD:
            convert_call(true, reinterpret_cast<const void*>(&ceil_w_d), false);
            break;
        case U::CeilLFromS:
            convert_call(false, reinterpret_cast<const void*>(&ceil_l_s), true);
            break;
        case U::CeilLFromD:
            convert_call(true, reinterpret_cast<const void*>(&ceil_l_d), true);
            break;
        case U::FloorWFromS:
            convert_call(false, reinterpret_cast<const void*>(&floor_w_s), false);
            break;
        case U::FloorWFromD:
            convert_call(true, reinterpret_cast<const void*>(&floor_w_d), false);
            break;
        case U::FloorLFromS:
            convert_call(false, reinterpret_cast<const void*>(&floor_l_s), true);
            break;
        case U::FloorLFromD:
            convert_call(true, reinterpret_cast<const void*>(&floor_l_d), true);
            break;
        default:
            errored_ = true;
            break;
    }
}

// Emits a store in three steps: the value goes to R3, the guest address to R0, and the write goes
// through guest_at. The unaligned forms first read the memory they partly overwrite.
void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    x86::Assembler& a = gen_context_->a();
    OperandValue value;
    if (!render_operand(a, op.value_input, ctx, R1, value)) {
        errored_ = true;
        return;
    }
    if (ctx.reloc_kind != 0 && ctx.reloc_kind != reloc_mips_lo16) {
        errored_ = true;
        return;
    }
    // Loads the register's value at full width, and the store below cuts it to size. From here on
    // R1 is no longer needed as the pointer of an odd value.
    load64(a, R3, value);
    // The address in R0.
    if (ctx.reloc_kind == reloc_mips_lo16) {
        emit_relocated_low(a, inputs_, ctx, R0);
        // r0 counts as zero, so its cell in the context is not read.
        if (ctx.rs != 0) {
            a.add(R0.r32(), x86::dword_ptr(S1, kGprOffset + 8 * ctx.rs));
        }
        a.movsxd(R0, R0.r32());
    } else {
        load_gpr32(a, R0, ctx.rs);
        const int32_t offset = static_cast<int16_t>(ctx.immediate);
        if (offset != 0) {
            // The sum wraps in 32 bits and is extended afterwards, as in emit_address, which keeps
            // the store inside the 4 GiB.
            a.add(R0.r32(), imm(offset));
        }
        a.movsxd(R0, R0.r32());
    }
    using S = StoreOpType;
    switch (op.type) {
        case S::SD:
        case S::SDC1:
            // Puts the upper word at the lower guest address, the reverse of what the LD case does
            // after reading.
            a.rol(R3, imm(32));
            a.mov(guest_at(R0, 8), R3);
            break;
        case S::SW:
        case S::SWC1:
            a.mov(guest_at(R0, 4), R3.r32());
            break;
        case S::SH:
            a.xor_(R0, imm(2));
            a.mov(guest_at(R0, 2), R3.r16());
            break;
        case S::SB:
            a.xor_(R0, imm(3));
            a.mov(guest_at(R0, 1), R3.r8());
            break;
        // These write part of the aligned word or doubleword and keep the rest. With the register
        // 11223344, the memory word AABBCCDD and address offset 1, SWL shifts right by 8 and
        // leaves AA112233, and SWR shifts left by 16 and leaves 3344CCDD.
        case S::SWL:
        case S::SWR:
        case S::SDL:
        case S::SDR: {
            const bool doubleword = op.type == S::SDL || op.type == S::SDR;
            const bool left = op.type == S::SWL || op.type == S::SDL;
            const uint32_t m = doubleword ? 7 : 3;
            a.mov(x86::ecx, R0.r32());
            a.and_(x86::ecx, imm(m));
            a.and_(R0, imm(~int64_t{m}));
            if (doubleword) {
                // Unlike in the unaligned loads, the data goes to R2, because R0 is needed again
                // as the address of the write.
                a.mov(R2, guest_at(R0, 8));
                a.rol(R2, imm(32));
            } else {
                a.movsxd(R2, guest_at(R0, 4));
            }
            if (!left) {
                a.mov(x86::eax, imm(m));
                a.sub(x86::eax, x86::ecx);
                a.mov(x86::ecx, x86::eax);
            }
            a.shl(x86::ecx, imm(3));
            left ? a.shr(R3, x86::cl) : a.shl(R3, x86::cl);
            if (doubleword) {
                a.mov(x86::rax, imm(-1));
                left ? a.shr(x86::rax, x86::cl) : a.shl(x86::rax, x86::cl);
            } else {
                a.mov(x86::eax, imm(0xFFFFFFFFu));
                left ? a.shr(x86::eax, x86::cl) : a.shl(x86::eax, x86::cl);
            }
            // For SWL the 64-bit right shift also brings bits down from the upper half of the
            // register. This mask removes them before the merge.
            a.and_(R3, x86::rax);
            a.not_(x86::rax);
            a.and_(R2, x86::rax);
            a.or_(R3, R2);
            if (doubleword) {
                // The merge was done with the halves in register order, so they are swapped back
                // for memory.
                a.rol(R3, imm(32));
                a.mov(guest_at(R0, 8), R3);
            } else {
                a.mov(guest_at(R0, 4), R3.r32());
            }
            break;
        }
        default:
            break;
    }
}

// Leaves the low result or quotient in S4 and the high result or remainder in S3, which are the
// guest's lo and hi. It uses rax, rcx and rdx, since the x86 instructions fix them.
void LiveGenerator::emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2) const {
    x86::Assembler& a = gen_context_->a();
    using Id = rabbitizer::InstrId::UniqueId;
    if (reg1 < 0 || reg1 > 31 || reg2 < 0 || reg2 > 31) {
        errored_ = true;
        return;
    }
    // Division by zero: hi = the dividend, lo = -1 (unsigned forms, or a
    // dividend >= 0) or 1; no host division happens.
    const auto by_zero = [&](bool is_signed, bool sign_extend_hi) {
        if (sign_extend_hi) {
            a.movsxd(S3, x86::eax);
        } else {
            a.mov(S3, x86::rax);
        }
        a.mov(S4, imm(-1));
        if (is_signed) {
            const Label done = a.newLabel();
            // Needs the dividend still in rax, which is why the divide cases branch on a zero
            // divisor before cqo or the division can change it.
            a.test(x86::rax, x86::rax);
            a.jns(done);
            a.mov(S4, imm(1));
            a.bind(done);
        }
    };
    switch (instr_id) {
        case Id::cpu_mult:
        case Id::cpu_multu:
            if (instr_id == Id::cpu_mult) {
                sign_extend_gpr32(a, x86::rax, reg1);
                sign_extend_gpr32(a, x86::rcx, reg2);
            } else {
                load_gpr32(a, x86::rax, reg1);
                load_gpr32(a, x86::rcx, reg2);
            }
            // The operands are already extended to 64 bits, so one signed multiply gives the
            // correct 64-bit product for both forms. Unsigned 0xFFFFFFFF squared is
            // 0xFFFFFFFE00000001: lo becomes 1 and hi becomes 0xFFFFFFFFFFFFFFFE.
            a.imul(x86::rax, x86::rcx);
            a.movsxd(S4, x86::eax);
            a.sar(x86::rax, imm(32));
            a.mov(S3, x86::rax);
            break;
        case Id::cpu_dmult:
        case Id::cpu_dmultu:
            load_gpr64(a, x86::rax, reg1);
            load_gpr64(a, x86::rcx, reg2);
            // The one-operand forms multiply by rax and leave the 128-bit product in rdx:rax;
            // signed and unsigned differ in the upper half.
            instr_id == Id::cpu_dmult ? a.imul(x86::rcx) : a.mul(x86::rcx);
            a.mov(S4, x86::rax);
            a.mov(S3, x86::rdx);
            break;
        case Id::cpu_div:
        case Id::cpu_ddiv: {
            const Label zero = a.newLabel();
            const Label done = a.newLabel();
            if (instr_id == Id::cpu_div) {
                sign_extend_gpr32(a, x86::rax, reg1);
                sign_extend_gpr32(a, x86::rcx, reg2);
            } else {
                load_gpr64(a, x86::rax, reg1);
                load_gpr64(a, x86::rcx, reg2);
            }
            a.test(x86::rcx, x86::rcx);
            a.jz(zero);
            if (instr_id == Id::cpu_ddiv) {
                // The most negative value by -1 divides by 1 instead (no host fault).
                const Label divide = a.newLabel();
                a.cmp(x86::rcx, imm(-1));
                a.jne(divide);
                // The constant goes through rdx because a compare has no 64-bit immediate. Nothing
                // is lost by that, since cqo overwrites rdx before the division.
                a.mov(x86::rdx, imm(std::numeric_limits<int64_t>::min()));
                a.cmp(x86::rax, x86::rdx);
                a.jne(divide);
                // Dividing by 1 leaves the most negative value as the quotient and 0 as the
                // remainder, which is what the wrapped result of dividing by -1 would be.
                a.mov(x86::ecx, imm(1));
                a.bind(divide);
            }
            a.cqo();
            // The word form divides in 64 bits as well, so -2147483648 by -1 gives 2147483648
            // without a host fault, and its low word, sign-extended, is -2147483648.
            a.idiv(x86::rcx);
            if (instr_id == Id::cpu_div) {
                a.movsxd(S4, x86::eax);
                a.movsxd(S3, x86::edx);
            } else {
                a.mov(S4, x86::rax);
                a.mov(S3, x86::rdx);
            }
            a.jmp(done);
            a.bind(zero);
            by_zero(true, false);
            a.bind(done);
            break;
        }
        case Id::cpu_divu:
        case Id::cpu_ddivu: {
            const Label zero = a.newLabel();
            const Label done = a.newLabel();
            const bool word = instr_id == Id::cpu_divu;
            if (word) {
                load_gpr32(a, x86::rax, reg1);
                load_gpr32(a, x86::rcx, reg2);
            } else {
                load_gpr64(a, x86::rax, reg1);
                load_gpr64(a, x86::rcx, reg2);
            }
            a.test(x86::rcx, x86::rcx);
            a.jz(zero);
            // The unsigned division takes rdx:rax as its dividend, so a value left in rdx would
            // change the quotient or raise a host fault when it does not fit.
            a.xor_(x86::edx, x86::edx);
            if (word) {
                a.div(x86::ecx);
                // Unsigned word results are sign-extended as well: a quotient of 0xFFFFFFFE is
                // kept in lo as 0xFFFFFFFFFFFFFFFE.
                a.movsxd(S4, x86::eax);
                a.movsxd(S3, x86::edx);
            } else {
                a.div(x86::rcx);
                a.mov(S4, x86::rax);
                a.mov(S3, x86::rdx);
            }
            a.jmp(done);
            a.bind(zero);
            // The word form extends hi from the low word of the dividend, the doubleword form
            // copies it whole, and lo is -1 in both.
            by_zero(false, word);
            a.bind(done);
            break;
        }
        default:
            break;
    }
}

void LiveGenerator::emit_cop0_status_read(int reg) const {
    x86::Assembler& a = gen_context_->a();
    // A read into r0 has no effect, so not even the call of the entry is emitted.
    if (reg <= 0 || reg > 31) {
        return;
    }
    a.mov(x86::rdi, S1);
    // The store follows only if a call was emitted, since rax holds a result only then. S1
    // survives the call and still addresses the context.
    if (emit_entry_call(reinterpret_cast<const void*>(inputs_.cop0_status_read))) {
        a.mov(x86::qword_ptr(S1, kGprOffset + 8 * reg), x86::rax);
    }
}

void LiveGenerator::emit_cop0_status_write(int reg) const {
    x86::Assembler& a = gen_context_->a();
    if (reg < 0 || reg > 31) {
        errored_ = true;
        return;
    }
    a.mov(x86::rdi, S1);
    // r0 is a valid source here and passes 0.
    load_gpr64(a, x86::rsi, reg);
    emit_entry_call(reinterpret_cast<const void*>(inputs_.cop0_status_write));
}

void LiveGenerator::emit_cop1_cs_read(int reg) const {
    x86::Assembler& a = gen_context_->a();
    if (reg <= 0 || reg > 31) {
        return;
    }
    emit_host_call(a, reinterpret_cast<const void*>(&read_cop1_cs));
    // The helper returns 32 bits, so the value is extended before it fills the 64-bit cell.
    a.movsxd(x86::rax, x86::eax);
    a.mov(x86::qword_ptr(S1, kGprOffset + 8 * reg), x86::rax);
}

void LiveGenerator::emit_cop1_cs_write(int reg) const {
    x86::Assembler& a = gen_context_->a();
    if (reg < 0 || reg > 31) {
        errored_ = true;
        return;
    }
    load_gpr32(a, x86::rdi, reg);
    a.mov(x86::rsi, S1);
    // The owner's callback is fixed into the code as the third argument. It may be null, since
    // write_cop1_cs tests it at run time, so no entry is required for this instruction.
    a.mov(x86::rdx, imm(reinterpret_cast<uint64_t>(inputs_.rounding_mode_changed)));
    emit_host_call(a, reinterpret_cast<const void*>(&write_cop1_cs));
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) const {
    x86::Assembler& a = gen_context_->a();
    if (inputs_.syscall_handler == nullptr) {
        // The call does not return, so what is emitted after it is not reached through this
        // syscall.
        a.mov(x86::edi, imm(instr_vram));
        emit_host_call(a, reinterpret_cast<const void*>(&missing_syscall_handler));
        return;
    }
    // S0 is rdram + 0x80000000, so a displacement of -0x80000000 gives back the rdram pointer the
    // host functions expect. It just fits the signed 32-bit field.
    a.lea(x86::rdi, x86::ptr(S0, INT32_MIN));
    a.mov(x86::rsi, S1);
    a.mov(x86::edx, imm(instr_vram));
    emit_host_call(a, reinterpret_cast<const void*>(inputs_.syscall_handler));
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) const {
    x86::Assembler& a = gen_context_->a();
    // The guest address of the break is the sole argument. Without a do_break entry the unit fails
    // while it is generated.
    a.mov(x86::edi, imm(instr_vram));
    emit_entry_call(reinterpret_cast<const void*>(inputs_.do_break));
}

void LiveGenerator::emit_pause_self() const {
    x86::Assembler& a = gen_context_->a();
    // Recovers rdram from S0, as emit_syscall does; this entry takes no context.
    a.lea(x86::rdi, x86::ptr(S0, INT32_MIN));
    emit_entry_call(reinterpret_cast<const void*>(inputs_.pause_self));
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) const {
    x86::Assembler& a = gen_context_->a();
    a.lea(x86::rdi, x86::ptr(S0, INT32_MIN));
    a.mov(x86::rsi, S1);
    // The sum is formed while generating, so the code holds the final index: base 10 and event 2
    // pass 12. The base must therefore be known before the generator is created.
    a.mov(x86::edx, imm(inputs_.base_event_index + event_index));
    emit_entry_call(reinterpret_cast<const void*>(inputs_.trigger_event));
}

// These three emit nothing, so a driver may call them at any point without changing the registers
// or flags of the generated code.
void LiveGenerator::emit_check_fr(int) const {}
void LiveGenerator::emit_check_nan(int, bool) const {}
void LiveGenerator::emit_comment(const std::string&) const {}

}  // namespace N64Relux
