// The C text generator: every operation writes its fixed text.

#include "N64Relux/CGenerator.h"

#include <fmt/core.h>
#include <fmt/ostream.h>

#include <stdexcept>

#include "N64Relux/FunctionTranslation.h"

namespace N64Relux {

// Turns the translator's operations into C source text. Small helpers render a register, an
// operand, an operand with its conversion and a whole expression, and the methods of CGenerator
// put these strings into statements on the stream given at construction. The generator remembers
// nothing between calls, so the text comes out in call order and the caller must pair the calls
// that open a function, branch or switch with those that close it. Statements share the locals hi,
// lo, result and c1cs that emit_function_start declares. rudareile_function joins a generator to
// the translation templates instantiated here.
template bool process_instruction<CGenerator>(const CGenerator&, const Context&, const Function&, size_t,
                                              const FunctionStats&, const std::unordered_set<uint32_t>&, size_t,
                                              const std::vector<rabbitizer::InstructionCpu>&, std::ostream&, bool, bool,
                                              int, size_t, bool&, bool&, bool, std::span<std::vector<uint32_t>>,
                                              unsigned);
template bool rudareile_function_impl<CGenerator>(const CGenerator&, const Context&, size_t, std::ostream&,
                                                  std::span<std::vector<uint32_t>>, bool);

namespace {

// Register r0 reads as the literal 0. That text cannot stand on the left of an assignment, so code
// that writes a register has to test for r0 first.
std::string gpr(int reg) { return reg == 0 ? std::string("0") : fmt::format("ctx->r{}", reg); }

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
        case Operand::FdReserved:
            return ctx.fd;
        case Operand::Fs:
        case Operand::FsDouble:
        case Operand::FsU32L:
        case Operand::FsU64:
        case Operand::FsReserved:
            return ctx.fs;
        // Whatever is not listed above ends here, including operands that are no register, so
        // callers must pass register operands only.
        default:
            return ctx.ft;
    }
}

// Callers test reloc_kind for zero first; here only the high and low half kinds have a text and
// the rest throw. Section 3 with offset 0x1234 gives RELOC_HI16(3, 0X1234), with REF_ in front
// when the relocation is kept as a reference.
std::string reloc_text(const InstructionContext& ctx) {
    const char* prefix = ctx.reloc_as_reference ? "REF_" : "";
    if (ctx.reloc_kind == reloc_mips_hi16) {
        return fmt::format("{}RELOC_HI16({}, {:#X})", prefix, ctx.reloc_section, ctx.reloc_offset);
    }
    if (ctx.reloc_kind == reloc_mips_lo16) {
        return fmt::format("{}RELOC_LO16({}, {:#X})", prefix, ctx.reloc_section, ctx.reloc_offset);
    }
    throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", ctx.reloc_kind));
}

std::string plain_operand(Operand operand, const InstructionContext& ctx) {
    switch (operand) {
        case Operand::Rd:
        case Operand::Rs:
        case Operand::Rt:
            return gpr(register_of(operand, ctx));
        case Operand::Fd:
        case Operand::Fs:
        case Operand::Ft:
            return fmt::format("ctx->f{}.fl", register_of(operand, ctx));
        case Operand::FdDouble:
        case Operand::FsDouble:
        case Operand::FtDouble:
            return fmt::format("ctx->f{}.d", register_of(operand, ctx));
        case Operand::FdU32L:
        case Operand::FsU32L:
        case Operand::FtU32L: {
            const int reg = register_of(operand, ctx);
            // An odd register is reached through f_odd, and the index arithmetic is left in the C
            // text: register 5 becomes ctx->f_odd[(5 - 1) * 2], which is element 8.
            return reg % 2 == 0 ? fmt::format("ctx->f{}.u32l", reg) : fmt::format("ctx->f_odd[({} - 1) * 2]", reg);
        }
        case Operand::FdU64:
        case Operand::FsU64:
        case Operand::FtU64:
            return fmt::format("ctx->f{}.u64", register_of(operand, ctx));
        case Operand::ImmU16:
            return ctx.reloc_kind != 0 ? reloc_text(ctx) : fmt::format("{:#X}", ctx.immediate);
        case Operand::ImmS16:
            // The cast gives a relocated half the same signed reading as a plain immediate, which
            // is printed with its sign: 0xFFF8 becomes -0X8.
            return ctx.reloc_kind != 0 ? "(int16_t)" + reloc_text(ctx)
                                       : fmt::format("{:#X}", static_cast<int16_t>(ctx.immediate));
        case Operand::Sa:
            return fmt::format("{}", ctx.sa);
        case Operand::Sa32:
            // The shift field has only five bits, so the doubleword shifts by 32 to 63 add 32 to
            // it: a field of 4 is written as (4 + 32).
            return fmt::format("({} + 32)", ctx.sa);
        case Operand::Cop1cs:
            return "c1cs";
        case Operand::Hi:
            return "hi";
        case Operand::Lo:
            return "lo";
        case Operand::Zero:
            return "0";
        default:
            return {};  // the reserved forms, which no table uses
    }
}

std::string operand_text(Operand operand, UnaryOpType conversion, const InstructionContext& ctx) {
    const std::string t = plain_operand(operand, ctx);
    using U = UnaryOpType;
    // This table and the four after it are indexed by the distance of the conversion from the
    // first one of its range, so their order must match that of the UnaryOpType values. Moving or
    // inserting a value there without the same change here would pick the wrong text without an
    // error.
    static constexpr const char* kConvert[] = {"CVT_S_W(", "CVT_W_S(", "CVT_D_W(", "CVT_W_D(", "CVT_D_S(",
                                               "CVT_S_D(", "CVT_D_L(", "CVT_L_D(", "CVT_S_L(", "CVT_L_S("};
    static constexpr const char* kTruncate[] = {"TRUNC_W_S(", "TRUNC_W_D(", "TRUNC_L_S(", "TRUNC_L_D("};
    static constexpr const char* kRound[] = {"lroundf(", "lround(", "llroundf(", "llround("};
    static constexpr const char* kCeil[] = {"S32(ceilf(", "S32(ceil(", "S64(ceilf(", "S64(ceil("};
    static constexpr const char* kFloor[] = {"S32(floorf(", "S32(floor(", "S64(floorf(", "S64(floor("};
    const int index = static_cast<int>(conversion);
    switch (conversion) {
        case U::None:
        // A conversion to unsigned 64 bits adds no text; the operand is used as it stands.
        case U::ToU64:
            return t;
        case U::ToS32:
            return "S32(" + t + ")";
        case U::ToU32:
            return "U32(" + t + ")";
        case U::ToS64:
            return "SIGNED(" + t + ")";
        case U::Lui:
            // The shift happens inside the cast, so the result is cut to a signed 32-bit value:
            // 0x8001 is written as S32(0X8001 << 16).
            return "S32(" + t + " << 16)";
        case U::Mask5:
            // MIPS uses only the low five bits of a variable word shift, and six for a doubleword,
            // while a C shift by the full width or more is undefined.
            return "(" + t + " & 31)";
        case U::Mask6:
            return "(" + t + " & 63)";
        case U::ToInt32:
            return "(int32_t)" + t;
        case U::NegateFloat:
        case U::NegateDouble:
            return "-" + t;
        case U::AbsFloat:
            return "fabsf(" + t + ")";
        case U::AbsDouble:
            return "fabs(" + t + ")";
        case U::SqrtFloat:
            return "sqrtf(" + t + ")";
        case U::SqrtDouble:
            return "sqrt(" + t + ")";
        default:
            break;
    }
    if (conversion >= U::ConvertSFromW && conversion <= U::ConvertLFromS) {
        return kConvert[index - static_cast<int>(U::ConvertSFromW)] + t + ")";
    }
    if (conversion >= U::TruncateWFromS && conversion <= U::TruncateLFromD) {
        return kTruncate[index - static_cast<int>(U::TruncateWFromS)] + t + ")";
    }
    if (conversion >= U::RoundWFromS && conversion <= U::RoundLFromD) {
        return kRound[index - static_cast<int>(U::RoundWFromS)] + t + ")";
    }
    if (conversion >= U::CeilWFromS && conversion <= U::CeilLFromD) {
        // The ceil and floor entries open two parentheses, a cast and a call, so two are closed
        // here; the other tables open one.
        return kCeil[index - static_cast<int>(U::CeilWFromS)] + t + "))";
    }
    if (conversion >= U::FloorWFromS && conversion <= U::FloorLFromD) {
        return kFloor[index - static_cast<int>(U::FloorWFromS)] + t + "))";
    }
    return t;
}

// The order of the tests matters: special forms come first, then operations with both a function
// and an infix string, then those with just one. The output text is needed only by the partial
// loads, so a branch condition can pass an empty string.
std::string binary_expression(BinaryOpType type, const BinaryOperands& operands, const std::string& output,
                              const InstructionContext& ctx) {
    const std::string a = operand_text(operands.operands[0], operands.operand_operations[0], ctx);
    const std::string b = operand_text(operands.operands[1], operands.operand_operations[1], ctx);
    const BinaryOpFields& fields = binary_op_fields[static_cast<size_t>(type)];
    // Only the Zero operand counts. A comparison with register r0 arrives as a register operand
    // and is written as an ordinary comparison with 0.
    const bool second_is_plain_zero =
        operands.operands[1] == Operand::Zero && operands.operand_operations[1] == UnaryOpType::None;
    if (type == BinaryOpType::Equal && second_is_plain_zero) {
        return "!" + a;
    }
    if (type == BinaryOpType::NotEqual && second_is_plain_zero) {
        return a;
    }
    // Comparisons whose result goes into a register are spelled out as 1 or 0. Those against plain
    // zero and those that start from a floating-point Fs operand leave this form and use the
    // strings of the operation table.
    if (type == BinaryOpType::Less && !second_is_plain_zero && operands.operands[0] != Operand::Fs &&
        operands.operands[0] != Operand::FsDouble) {
        return fmt::format("{} {} {} ? 1 : 0", a, fields.infix_string, b);
    }
    if (type == BinaryOpType::LDL || type == BinaryOpType::LDR || type == BinaryOpType::LWL ||
        type == BinaryOpType::LWR) {
        // These loads replace only part of the register, so its current value is handed over as an
        // argument to be merged with the bytes from memory.
        return fmt::format("{}(rdram, {}, {}, {})", fields.func_string, output, a, b);
    }
    // Must precede the two tests below. With the function string tested alone first, the infix
    // operator would be lost and the operands would be written as two arguments.
    if (!fields.func_string.empty() && !fields.infix_string.empty()) {
        return fmt::format("{}({} {} {})", fields.func_string, a, fields.infix_string, b);
    }
    if (!fields.func_string.empty()) {
        return fmt::format("{}({}, {})", fields.func_string, a, b);
    }
    if (!fields.infix_string.empty()) {
        return fmt::format("{} {} {}", a, fields.infix_string, b);
    }
    return type == BinaryOpType::True ? "1" : "0";
}

// The operand kind is tested before the number, since floating-point register 0 is an ordinary
// register and writes to it must be kept.
bool is_r0(Operand operand, const InstructionContext& ctx) {
    return (operand == Operand::Rd || operand == Operand::Rs || operand == Operand::Rt) &&
           register_of(operand, ctx) == 0;
}

}  // namespace

void CGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    // A write to r0 has no effect on MIPS, and its text would be an assignment to the literal 0,
    // which C rejects. The whole statement is dropped, even when its right side is a load.
    if (is_r0(op.output, ctx)) {
        return;
    }
    const std::string output = operand_text(op.output, UnaryOpType::None, ctx);
    fmt::print(output_file_, "{} = {};\n", output, binary_expression(op.type, op.operands, output, ctx));
}

void CGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    if (is_r0(op.output, ctx)) {
        return;
    }
    fmt::print(output_file_, "{} = {};\n", operand_text(op.output, UnaryOpType::None, ctx),
               operand_text(op.input, op.type, ctx));
}

// The address is always rs plus the signed immediate, which may be a relocation text. The integer
// and floating-point stores of one width share a case because value_input already selects the
// register text.
void CGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    const std::string base = gpr(ctx.rs);
    const std::string offset = operand_text(Operand::ImmS16, UnaryOpType::None, ctx);
    const std::string value = operand_text(op.value_input, UnaryOpType::None, ctx);
    switch (op.type) {
        case StoreOpType::SD:
        case StoreOpType::SDC1:
            // SD is written as a call with the value first, while the narrower stores assign to a
            // MEM macro: storing r4 at 0x10 from r29 gives MEM_W(0X10, ctx->r29) = ctx->r4.
            fmt::print(output_file_, "{}({}, {}, {});\n", "SD", value, offset, base);
            break;
        case StoreOpType::SW:
        case StoreOpType::SWC1:
            fmt::print(output_file_, "{}({}, {}) = {};\n", "MEM_W", offset, base, value);
            break;
        case StoreOpType::SH:
            fmt::print(output_file_, "{}({}, {}) = {};\n", "MEM_H", offset, base, value);
            break;
        case StoreOpType::SB:
            fmt::print(output_file_, "{}({}, {}) = {};\n", "MEM_B", offset, base, value);
            break;
        case StoreOpType::SDL:
        case StoreOpType::SDR:
        case StoreOpType::SWL:
        case StoreOpType::SWR: {
            const char* name = op.type == StoreOpType::SDL   ? "do_sdl"
                               : op.type == StoreOpType::SDR ? "do_sdr"
                               : op.type == StoreOpType::SWL ? "do_swl"
                                                             : "do_swr";
            // The partial stores take the value last, after offset and base, unlike SD above. They
            // also receive rdram, since they write only some bytes of the word or doubleword.
            fmt::print(output_file_, "{}(rdram, {}, {}, {});\n", name, offset, base, value);
            break;
        }
        default:
            throw std::runtime_error("Unhandled store op");
    }
}

void CGenerator::emit_function_start(const std::string& function_name, size_t) const {
    // The locals start at zero because later statements may read them before any write. The
    // doubled brace prints a single one, which emit_function_end closes.
    fmt::print(output_file_,
               "RELUX_FUNC void {}(uint8_t* rdram, relux_context* ctx) {{\n"
               "    uint64_t hi = 0, lo = 0, result = 0;\n"
               "    int c1cs = 0;\n",
               function_name);
}

// The leading semicolon is an empty statement, so that a label at the very end of the function has
// a statement to attach to, as C before C23 demands.
void CGenerator::emit_function_end() const { output_file_ << ";}\n"; }

void CGenerator::emit_function_call_lookup(uint32_t addr) const {
    fmt::print(output_file_, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", addr);
}

void CGenerator::emit_function_call_by_register(int reg) const {
    fmt::print(output_file_, "LOOKUP_FUNC({})(rdram, ctx);\n", gpr(reg));
}

void CGenerator::emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t) const {
    // The section index selects the symbol list, and the symbol index counts within that list. An
    // index past its end makes at() throw, so no call with a wrong name is written.
    const std::string& name = section_index == section_event    ? context.event_symbols.at(symbol_index).base.name
                              : section_index == section_import ? context.import_symbols.at(symbol_index).base.name
                                                                : context.reference_symbols.at(symbol_index).name;
    fmt::print(output_file_, "{}(rdram, ctx);\n", name);
}

void CGenerator::emit_function_call(const Context& context, size_t function_index) const {
    fmt::print(output_file_, "{}(rdram, ctx);\n", context.functions.at(function_index).name);
}

void CGenerator::emit_named_function_call(const std::string& function_name) const {
    fmt::print(output_file_, "{}(rdram, ctx);\n", function_name);
}

void CGenerator::emit_goto(const std::string& target) const { fmt::print(output_file_, "    goto {};\n", target); }

void CGenerator::emit_label(const std::string& label_name) const { fmt::print(output_file_, "{}:\n", label_name); }

void CGenerator::emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const {
    // Saves the index register under a name made from the address of the jr, since the register
    // may be overwritten before the jump. It has to be written before the switch that reads it; a
    // jr at 0x80001234 uses jr_addend_80001234 in both places.
    fmt::print(output_file_, "gpr {} = {};\n", fmt::format("jr_addend_{:08X}", jtbl.jump_address), gpr(reg));
}

void CGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    // Opens a block that emit_branch_close must end; the statements written in between run only
    // when the branch is taken.
    fmt::print(output_file_, "if ({}) {{\n", binary_expression(op.comparison, op.operands, std::string(), ctx));
}

void CGenerator::emit_branch_close() const { output_file_ << "}\n"; }

void CGenerator::emit_switch(const Context&, const JumpTable& jtbl, int) const {
    // The saved value is a byte offset and the entries are four bytes wide, so the shift yields
    // the entry number: offset 0x14 selects case 5.
    fmt::print(output_file_, "switch ({} >> 2) {{\n", fmt::format("jr_addend_{:08X}", jtbl.jump_address));
}

void CGenerator::emit_case(int case_index, const std::string& target_label) const {
    fmt::print(output_file_, "case {}: goto {}; break;\n", case_index, target_label);
}

void CGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const {
    // An index outside the known targets is reported with the addresses of the jump and the table
    // instead of running on past the switch.
    fmt::print(output_file_, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instr_vram, jtbl_vram);
}

void CGenerator::emit_switch_close() const { output_file_ << "}\n"; }

void CGenerator::emit_return(const Context& context, size_t) const {
    // The trace line has to come before the return, as nothing after it would run.
    if (context.trace_entries) {
        output_file_ << "TRACE_RETURN()\n    ";
    }
    output_file_ << "return;\n";
}

// The text ends with the indent of the next statement, so the caller can write the checked
// operation right after it.
void CGenerator::emit_check_fr(int fpr) const { fmt::print(output_file_, "CHECK_FR(ctx, {});\n    ", fpr); }

void CGenerator::emit_check_nan(int fpr, bool is_double) const {
    // No line break is written, so the operation that uses the register follows on the same line.
    fmt::print(output_file_, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::emit_cop0_status_read(int reg) const {
    // Reading into r0 would produce an assignment to 0, so nothing is written. The write
    // counterpart needs no such test, because there r0 is merely the value 0.
    if (reg != 0) {
        fmt::print(output_file_, "{} = cop0_status_read(ctx);\n", gpr(reg));
    }
}

void CGenerator::emit_cop0_status_write(int reg) const {
    fmt::print(output_file_, "cop0_status_write(ctx, {});", gpr(reg));
}

void CGenerator::emit_cop1_cs_read(int reg) const {
    if (reg != 0) {
        fmt::print(output_file_, "{} = get_cop1_cs();\n", gpr(reg));
    }
}

void CGenerator::emit_cop1_cs_write(int reg) const { fmt::print(output_file_, "set_cop1_cs({});\n", gpr(reg)); }

// Results go to the locals hi and lo, and an r0 operand appears as 0. An instruction that is not
// listed writes nothing.
void CGenerator::emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2) const {
    using Id = rabbitizer::InstrId::UniqueId;
    const std::string a = gpr(reg1);
    const std::string b = gpr(reg2);
    switch (instr_id) {
        case Id::cpu_mult:
            // The factors are widened to 64 bits so that the full product is kept, then its halves
            // are split: 0x10000 times 0x10000 gives lo 0 and hi 1.
            fmt::print(output_file_,
                       "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, b);
            break;
        case Id::cpu_multu:
            // The factors are unsigned, yet both halves still pass through S32, because MIPS keeps
            // 32-bit results sign-extended in its 64-bit registers.
            fmt::print(output_file_,
                       "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, b);
            break;
        case Id::cpu_dmult:
            // A 128-bit product does not fit the local result, so the helper receives the
            // addresses of lo and hi and fills both.
            fmt::print(output_file_, "DMULT(S64({}), S64({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_dmultu:
            fmt::print(output_file_, "DMULTU(U64({}), U64({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_div:
            // Dividing in 64 bits avoids the one overflow of signed 32-bit division: -2147483648
            // by -1 gives 2147483648, which S32 then cuts to 32 bits. For -7 by 2, lo is -3 and hi
            // is -1.
            fmt::print(output_file_,
                       "lo = S32(S64(S32({0})) / S64(S32({1}))); hi = S32(S64(S32({0})) % S64(S32({1})));\n", a, b);
            break;
        case Id::cpu_divu:
            fmt::print(output_file_, "lo = S32(U32({0}) / U32({1})); hi = S32(U32({0}) % U32({1}));\n", a, b);
            break;
        case Id::cpu_ddiv:
            fmt::print(output_file_, "DDIV(S64({}), S64({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_ddivu:
            fmt::print(output_file_, "DDIVU(U64({}), U64({}), &lo, &hi);\n", a, b);
            break;
        default:
            break;
    }
}

void CGenerator::emit_syscall(uint32_t instr_vram) const {
    fmt::print(output_file_, "relux_syscall_handler(rdram, ctx, 0x{:08X});\n", instr_vram);
}

// The address is printed in decimal here, unlike in the syscall text: 0x80001000 appears as
// 2147487744.
void CGenerator::emit_do_break(uint32_t instr_vram) const { fmt::print(output_file_, "do_break({});\n", instr_vram); }

void CGenerator::emit_pause_self() const { output_file_ << "pause_self(rdram);\n"; }

void CGenerator::emit_trigger_event(uint32_t event_index) const {
    // The index counts within this translation, so the emitted code adds base_event_index, a name
    // that must be in scope where the C text is compiled.
    fmt::print(output_file_, "relux_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
}

// The text must be a single line; whatever follows a line break would land in the output as code.
void CGenerator::emit_comment(const std::string& comment) const { fmt::print(output_file_, "// {}\n", comment); }

bool rudareile_function(const Context& context, size_t function_index, std::ostream& out,
                        std::span<std::vector<uint32_t>> static_functions, bool mark_reference_relocs) {
    // The generator keeps only a reference to out, and the same stream goes to the translation
    // itself, so text from both lands in one sequence. The stream has to outlive this call only.
    const CGenerator generator(out);
    return rudareile_function_impl(generator, context, function_index, out, static_functions, mark_reference_relocs);
}

}  // namespace N64Relux
