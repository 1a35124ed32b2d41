// The recording generator's log lines.

#include "tests/N64Relux/RecordingGenerator.h"

#include <fmt/core.h>
#include <array>

namespace n64relux_test {

using namespace N64Relux;

namespace {

// Builds the operand's name, then its value from ctx in parentheses, then ':' and the conversion
// if there is one. With ctx.rs = 4 and ToU64, Rs becomes "Rs(4):ToU64". Callers that have no
// conversion to show pass UnaryOpType::None.
std::string operand_text(Operand operand, UnaryOpType conversion, const InstructionContext& ctx) {
    std::string text = operand_name(operand);
    switch (operand) {
        case Operand::Rd:
            text += fmt::format("({})", ctx.rd);
            break;
        case Operand::Rs:
            text += fmt::format("({})", ctx.rs);
            break;
        case Operand::Rt:
            text += fmt::format("({})", ctx.rt);
            break;
        // The two immediate operands read the same 16 bits and differ only in how they print. For
        // 0xFFFC, ImmU16 gives "(0xFFFC)" and ImmS16 gives "(-4)", so the log shows which reading
        // the row asked for.
        case Operand::ImmU16:
            text += fmt::format("(0x{:04X})", ctx.immediate);
            break;
        case Operand::ImmS16:
            text += fmt::format("({})", static_cast<int16_t>(ctx.immediate));
            break;
        // Sa32 prints the raw shift field without adding 32. A field of 3 reads "Sa32(3)", and the
        // operand name alone tells it apart from "Sa(3)".
        case Operand::Sa:
        case Operand::Sa32:
            text += fmt::format("({})", ctx.sa);
            break;
        // These operands have no register number or immediate in the instruction context, so the
        // bare name is the whole text.
        case Operand::Cop1cs:
        case Operand::Hi:
        case Operand::Lo:
        case Operand::Zero:
            break;
        // The remaining operands are views of floating-point registers. Grouping them first lets
        // one case serve several views, so the register number comes from fd, fs or ft while the
        // name keeps the view, as in "FtU32L(6)".
        default:
            switch (float_register_group(operand)) {
                case FloatRegisterGroup::Fd:
                    text += fmt::format("({})", ctx.fd);
                    break;
                case FloatRegisterGroup::Fs:
                    text += fmt::format("({})", ctx.fs);
                    break;
                case FloatRegisterGroup::Ft:
                    text += fmt::format("({})", ctx.ft);
                    break;
                case FloatRegisterGroup::None:
                    break;
            }
            break;
    }
    if (conversion != UnaryOpType::None) {
        text += ':';
        text += unary_type_name(conversion);
    }
    return text;
}

// Gives an empty string for an instruction without relocation data, which keeps ordinary log lines
// short. A reference with kind 0 is still printed, because either condition is enough. The text
// starts with a space so that callers can append it directly: kind 5, section 2 and offset 0x1A4
// give " reloc(kind=5 section=2 offset=0x1A4)".
std::string reloc_text(const InstructionContext& ctx) {
    if (ctx.reloc_kind == 0 && !ctx.reloc_as_reference) {
        return "";
    }
    return fmt::format(" reloc(kind={} section={} offset=0x{:X}){}", ctx.reloc_kind, ctx.reloc_section,
                       ctx.reloc_offset, ctx.reloc_as_reference ? " reference" : "");
}

// Pairs each operand with the conversion at the same index. Operands {Rs, ImmS16} with conversions
// {ToU64, None}, rs = 4 and an immediate of 0xFFFF give "Rs(4):ToU64, ImmS16(-1)".
std::string operands_text(const BinaryOperands& operands, const InstructionContext& ctx) {
    return operand_text(operands.operands[0], operands.operand_operations[0], ctx) + ", " +
           operand_text(operands.operands[1], operands.operand_operations[1], ctx);
}

}  // namespace

// The enum's numeric value is the index, so the names must stay in the order of Operand's
// enumerators, and a value of 26 or more would read past the array. The same holds for the three
// name tables below, each with its own size.
std::string operand_name(Operand operand) {
    static constexpr std::array<const char*, 26> kNames = {
        "Rd",     "Rs",     "Rt",     "Fd",         "Fs",         "Ft",         "FdDouble", "FsDouble", "FtDouble",
        "FdU32L", "FsU32L", "FtU32L", "FdReserved", "FsReserved", "FtReserved", "FdU64",    "FsU64",    "FtU64",
        "ImmU16", "ImmS16", "Sa",     "Sa32",       "Cop1cs",     "Hi",         "Lo",       "Zero"};
    return kNames[static_cast<size_t>(operand)];
}

std::string unary_type_name(UnaryOpType type) {
    // When an enumerator is added, raise the size and insert its name at the same position. A size
    // raised without a new name still compiles, but leaves a null pointer at the end that cannot
    // be turned into a std::string.
    static constexpr std::array<const char*, 41> kNames = {
        "None",          "ToS32",          "ToU32",          "ToS64",          "ToU64",          "Lui",
        "Mask5",         "Mask6",          "ToInt32",        "NegateFloat",    "NegateDouble",   "AbsFloat",
        "AbsDouble",     "SqrtFloat",      "SqrtDouble",     "ConvertSFromW",  "ConvertWFromS",  "ConvertDFromW",
        "ConvertWFromD", "ConvertDFromS",  "ConvertSFromD",  "ConvertDFromL",  "ConvertLFromD",  "ConvertSFromL",
        "ConvertLFromS", "TruncateWFromS", "TruncateWFromD", "TruncateLFromS", "TruncateLFromD", "RoundWFromS",
        "RoundWFromD",   "RoundLFromS",    "RoundLFromD",    "CeilWFromS",     "CeilWFromD",     "CeilLFromS",
        "CeilLFromD",    "FloorWFromS",    "FloorWFromD",    "FloorLFromS",    "FloorLFromD"};
    return kNames[static_cast<size_t>(type)];
}

std::string binary_type_name(BinaryOpType type) {
    static constexpr std::array<const char*, 47> kNames = {
        "Add32",      "Sub32",        "Add64",    "Sub64",     "AddFloat",   "AddDouble", "SubFloat",    "SubDouble",
        "MulFloat",   "MulDouble",    "DivFloat", "DivDouble", "And",        "Or",        "Nor",         "Xor",
        "Sll32",      "Sll64",        "Srl32",    "Srl64",     "Sra32",      "Sra64",     "Equal",       "NotEqual",
        "Less",       "LessEq",       "Greater",  "GreaterEq", "EqualFloat", "LessFloat", "LessEqFloat", "EqualDouble",
        "LessDouble", "LessEqDouble", "LD",       "LW",        "LWU",        "LH",        "LHU",         "LB",
        "LBU",        "LDL",          "LDR",      "LWL",       "LWR",        "True",      "False"};
    return kNames[static_cast<size_t>(type)];
}

std::string store_type_name(StoreOpType type) {
    static constexpr std::array<const char*, 10> kNames = {"SD",  "SDL", "SDR", "SW",   "SWL",
                                                           "SWR", "SH",  "SB",  "SDC1", "SWC1"};
    return kNames[static_cast<size_t>(type)];
}

// Ends each recorded line with a newline, the last one included, so expected text must finish with
// one too. With nothing recorded the result is empty.
std::string RecordingGenerator::log() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

// Keeps the row and its context for tests that compare structures, then logs the same data as
// text, for example "binary LW FtU32L(6) = Rs(4), ImmS16(16)". The method is const, so the members
// it assigns have to be mutable.
void RecordingGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    binary_op_ = op;
    has_binary_ = true;
    // Shared by the binary, unary, store and branch methods, so it holds the context of whichever
    // ran last. The other emit methods leave it alone, which is why a later nop or return does not
    // disturb what a test reads.
    instruction_context_ = ctx;
    add(fmt::format("binary {} {} = {}{}", binary_type_name(op.type), operand_text(op.output, UnaryOpType::None, ctx),
                    operands_text(op.operands, ctx), reloc_text(ctx)));
}

// A unary row's conversion is the operation itself and is printed right after "unary". The input
// is therefore passed with None, so the conversion does not appear twice.
void RecordingGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    unary_op_ = op;
    has_unary_ = true;
    instruction_context_ = ctx;
    add(fmt::format("unary {} {} = {}{}", unary_type_name(op.type), operand_text(op.output, UnaryOpType::None, ctx),
                    operand_text(op.input, UnaryOpType::None, ctx), reloc_text(ctx)));
}

// The row supplies only the value to store. The address is always Rs plus the sign-extended
// immediate, taken straight from ctx: rs = 29 and 0xFFF8 give "at Rs(29) + -8".
void RecordingGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    store_op_ = op;
    has_store_ = true;
    instruction_context_ = ctx;
    add(fmt::format("store {} {} at Rs({}) + {}{}", store_type_name(op.type),
                    operand_text(op.value_input, UnaryOpType::None, ctx), ctx.rs, static_cast<int16_t>(ctx.immediate),
                    reloc_text(ctx)));
}

void RecordingGenerator::emit_function_start(const std::string& function_name, size_t func_index) const {
    add(fmt::format("function_start {} {}", function_name, func_index));
}

void RecordingGenerator::emit_function_end() const { add("function_end"); }

void RecordingGenerator::emit_function_call_lookup(uint32_t addr) const {
    add(fmt::format("call_lookup 0x{:08X}", addr));
}

void RecordingGenerator::emit_function_call_by_register(int reg) const { add(fmt::format("call_by_register {}", reg)); }

void RecordingGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index,
                                                             size_t symbol_index,
                                                             uint32_t target_section_offset) const {
    add(fmt::format("call_reference_symbol section={} symbol={} offset=0x{:X}", section_index, symbol_index,
                    target_section_offset));
}

// Logs the index alone and leaves the context unread, so expected logs do not depend on function
// names.
void RecordingGenerator::emit_function_call(const Context&, size_t function_index) const {
    add(fmt::format("call {}", function_index));
}

void RecordingGenerator::emit_named_function_call(const std::string& function_name) const {
    add(fmt::format("named_call {}", function_name));
}

void RecordingGenerator::emit_goto(const std::string& target) const { add("goto " + target); }

void RecordingGenerator::emit_label(const std::string& label_name) const { add("label " + label_name); }

void RecordingGenerator::emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const {
    add(fmt::format("jtbl_addend 0x{:08X} reg={}", jtbl.address, reg));
}

// Records the row as the table operations do, but the comparison type comes from the binary names,
// as in "branch_condition NotEqual Rs(4), Rt(5) likely". When both flags are set, " link" comes
// before " likely". The end of the branch is a separate "branch_close" line.
void RecordingGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    branch_op_ = op;
    has_branch_ = true;
    instruction_context_ = ctx;
    add(fmt::format("branch_condition {} {}{}{}{}", binary_type_name(op.comparison), operands_text(op.operands, ctx),
                    op.link ? " link" : "", op.likely ? " likely" : "", reloc_text(ctx)));
}

void RecordingGenerator::emit_branch_close() const { add("branch_close"); }

// Logs the table's address and its number of targets, not the targets themselves; those show up
// through emit_case. The address matches the one in a "jtbl_addend" line for the same table.
void RecordingGenerator::emit_switch(const Context&, const JumpTable& jtbl, int reg) const {
    add(fmt::format("switch 0x{:08X} reg={} entries={}", jtbl.address, reg, jtbl.targets.size()));
}

void RecordingGenerator::emit_case(int case_index, const std::string& target_label) const {
    add(fmt::format("case {} {}", case_index, target_label));
}

// The instruction's address comes first and the jump table's second, both padded to eight hex
// digits.
void RecordingGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const {
    add(fmt::format("switch_error 0x{:08X} 0x{:08X}", instr_vram, jtbl_vram));
}

void RecordingGenerator::emit_switch_close() const { add("switch_close"); }

void RecordingGenerator::emit_return(const Context&, size_t func_index) const {
    add(fmt::format("return {}", func_index));
}

void RecordingGenerator::emit_check_fr(int fpr) const { add(fmt::format("check_fr {}", fpr)); }

void RecordingGenerator::emit_check_nan(int fpr, bool is_double) const {
    add(fmt::format("check_nan {} {}", fpr, is_double ? "double" : "single"));
}

void RecordingGenerator::emit_cop0_status_read(int reg) const { add(fmt::format("cop0_status_read {}", reg)); }

void RecordingGenerator::emit_cop0_status_write(int reg) const { add(fmt::format("cop0_status_write {}", reg)); }

void RecordingGenerator::emit_cop1_cs_read(int reg) const { add(fmt::format("cop1_cs_read {}", reg)); }

void RecordingGenerator::emit_cop1_cs_write(int reg) const { add(fmt::format("cop1_cs_write {}", reg)); }

// The operation is named by rabbitizer's opcode name rather than by a table here, and the
// registers keep the order in which they were passed.
void RecordingGenerator::emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2) const {
    add(fmt::format("muldiv {} {} {}", rabbitizer::opcode_name(instr_id), reg1, reg2));
}

void RecordingGenerator::emit_syscall(uint32_t instr_vram) const { add(fmt::format("syscall 0x{:08X}", instr_vram)); }

void RecordingGenerator::emit_do_break(uint32_t instr_vram) const { add(fmt::format("break 0x{:08X}", instr_vram)); }

void RecordingGenerator::emit_pause_self() const { add("pause_self"); }

void RecordingGenerator::emit_trigger_event(uint32_t event_index) const {
    add(fmt::format("trigger_event {}", event_index));
}

// The one call whose recording is optional. With record_comments_ off, comment text leaves no
// line, so a log can be compared without depending on the wording of comments.
void RecordingGenerator::emit_comment(const std::string& comment) const {
    if (record_comments_) {
        add("comment " + comment);
    }
}

}  // namespace n64relux_test
