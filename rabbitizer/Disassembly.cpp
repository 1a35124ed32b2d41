// Disassembly text of decoded instructions: the opcode, padded, then the
// operands in assembler order, registers by their O32 names with a "$".

#include <array>
#include <cstdio>

#include "rabbitizer/InstructionCpu.h"

namespace rabbitizer {

namespace Registers::Cpu {

// The entry order is the register numbering, so the raw 5-bit field is the index: 29 gives "sp"
// and 31 gives "ra". The name comes without the "$", which gpr() puts in front.
const char* gpr_o32_name(int number) {
    static constexpr std::array<const char*, 32> kNames = {
        "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
        "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    // The mask wraps a number outside 0 to 31 back into the table (32 reads entry 0), so the index
    // stays within the array.
    return kNames[number & 31];
}

// Reserved numbers have names of their own, so a move to or from one still prints: register 12
// gives "Status", register 7 "Reserved07".
const char* cop0_name(int number) {
    static constexpr std::array<const char*, 32> kNames = {
        "Index",      "Random",     "EntryLo0", "EntryLo1", "Context",  "PageMask",   "Wired",      "Reserved07",
        "BadVaddr",   "Count",      "EntryHi",  "Compare",  "Status",   "Cause",      "EPC",        "PRevID",
        "Config",     "LLAddr",     "WatchLo",  "WatchHi",  "XContext", "Reserved21", "Reserved22", "Reserved23",
        "Reserved24", "Reserved25", "PErr",     "CacheErr", "TagLo",    "TagHi",      "ErrorEPC",   "Reserved31"};
    return kNames[number & 31];
}

}  // namespace Registers::Cpu

namespace {

std::string gpr(Registers::Cpu::GprO32 reg) {
    return std::string("$") + Registers::Cpu::gpr_o32_name(static_cast<int>(reg));
}

// Floating-point registers are written by number, not by an ABI name: field value 12 gives "$f12".
std::string fpr(Registers::Cpu::Cop1 reg) { return "$f" + std::to_string(static_cast<int>(reg)); }

// Writes the sign in front of the magnitude instead of the two's complement pattern: -4 becomes
// "-0x4" and 16 becomes "0x10". The longest result, "-0x80000000", is 11 characters and fits the
// buffer with its terminator.
std::string hex_signed(int32_t value) {
    char text[16];
    if (value < 0) {
        // Widening to 64 bits before negating matters for the lowest int32_t: -2147483648 has no
        // positive counterpart in 32 bits, but its 64-bit negation converts to 0x80000000.
        std::snprintf(text, sizeof text, "-0x%X", static_cast<unsigned>(-static_cast<int64_t>(value)));
    } else {
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    }
    return text;
}

std::string hex_unsigned(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Pads to eight digits, so 0x400 prints as "0x00000400". Branch and jump targets and the raw value
// after ".word" use this form.
std::string address(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

std::string InstructionCpu::disassemble(std::optional<std::string_view> immOverride, int extraLJust) const {
    std::string text(getOpcodeName());
    const OperandFormat format = getOperandFormat();
    // An override is inserted as it stands, even when it is empty. Only the cases that call this
    // lambda, directly or through offset_base, honour it; for the other formats the caller's text
    // has no effect.
    const auto immediate = [&](std::string plain) { return immOverride ? std::string(*immOverride) : plain; };
    // Shared by the load, store, cache and prefetch cases. The override replaces the offset alone
    // and the base register stays: immediate 0xFFFC with base 29 gives "-0x4($sp)", and an
    // override of "label" gives "label($sp)".
    const std::string offset_base = immediate(hex_signed(getProcessedImmediate())) + "(" + gpr(GetO32_rs()) + ")";
    std::string operands;
    switch (format) {
        case OperandFormat::None:
            // An undecodable word is written as data with its full value, so no bits are lost in
            // the listing. The other ids with this format leave operands empty.
            if (id_ == InstrId::UniqueId::cpu_invalid) {
                text = ".word";
                operands = address(word_);
            }
            break;
        case OperandFormat::RdRsRt:
            operands = gpr(GetO32_rd()) + ", " + gpr(GetO32_rs()) + ", " + gpr(GetO32_rt());
            break;
        // The variable shifts name the value (rt) before the shift amount (rs), the reverse of the
        // three-register arithmetic above.
        case OperandFormat::RdRtRs:
            operands = gpr(GetO32_rd()) + ", " + gpr(GetO32_rt()) + ", " + gpr(GetO32_rs());
            break;
        case OperandFormat::RdRtSa:
            operands = gpr(GetO32_rd()) + ", " + gpr(GetO32_rt()) + ", " + std::to_string(Get_sa());
            break;
        case OperandFormat::RdRs:
            // jalr names its link register only when it is not $ra.
            if (id_ == InstrId::UniqueId::cpu_jalr && GetO32_rd() == Registers::Cpu::GprO32::GPR_O32_ra) {
                operands = gpr(GetO32_rs());
            } else {
                operands = gpr(GetO32_rd()) + ", " + gpr(GetO32_rs());
            }
            break;
        case OperandFormat::RdRt:
            operands = gpr(GetO32_rd()) + ", " + gpr(GetO32_rt());
            break;
        case OperandFormat::RsRt:
            operands = gpr(GetO32_rs()) + ", " + gpr(GetO32_rt());
            break;
        case OperandFormat::RsRtCode:
            operands = gpr(GetO32_rs()) + ", " + gpr(GetO32_rt());
            // A zero code is left out, so an absent code and an explicit 0 read the same.
            if (Get_code() != 0) {
                operands += ", " + std::to_string(Get_code());
            }
            break;
        case OperandFormat::Rs:
            operands = gpr(GetO32_rs());
            break;
        case OperandFormat::Rd:
            operands = gpr(GetO32_rd());
            break;
        case OperandFormat::Code20:
            if (Get_code() != 0) {
                operands = std::to_string(Get_code());
            }
            break;
        case OperandFormat::Code10x2:
            if (Get_code() != 0) {
                // The upper ten bits come first. Code 0x1C00 prints "7", 0x1C06 prints "7, 6", and
                // 6 prints "0, 6": the upper half must appear whenever the lower one does, or the
                // lower would be read as the first.
                operands = std::to_string(Get_code() >> 10);
                if ((Get_code() & 0x3FF) != 0) {
                    operands += ", " + std::to_string(Get_code() & 0x3FF);
                }
            }
            break;
        case OperandFormat::RtRsImm:
            operands =
                gpr(GetO32_rt()) + ", " + gpr(GetO32_rs()) + ", " + immediate(hex_signed(getProcessedImmediate()));
            break;
        case OperandFormat::RtRsUimm:
            // Uses the raw field, so an andi mask of 0xFFFF prints as "0xFFFF" and not as "-0x1".
            operands = gpr(GetO32_rt()) + ", " + gpr(GetO32_rs()) + ", " + immediate(hex_unsigned(Get_immediate()));
            break;
        case OperandFormat::RtUimm:
            operands = gpr(GetO32_rt()) + ", " + immediate(hex_unsigned(Get_immediate()));
            break;
        case OperandFormat::RsImm:
            operands = gpr(GetO32_rs()) + ", " + immediate(hex_signed(getProcessedImmediate()));
            break;
        case OperandFormat::RtOffsetBase:
            operands = gpr(GetO32_rt()) + ", " + offset_base;
            break;
        case OperandFormat::FtOffsetBase:
            operands = fpr(GetO32_ft()) + ", " + offset_base;
            break;
        case OperandFormat::Cop2tOffsetBase:
            operands = "$" + std::to_string(Get_cop2t()) + ", " + offset_base;
            break;
        case OperandFormat::OpOffsetBase:
        case OperandFormat::HintOffsetBase:
            operands = hex_unsigned(Get_op()) + ", " + offset_base;
            break;
        case OperandFormat::RsRtLabel:
            // Branches print the absolute target address, not the encoded offset, unless the
            // caller gives a label.
            operands = gpr(GetO32_rs()) + ", " + gpr(GetO32_rt()) + ", " + immediate(address(getBranchVramGeneric()));
            break;
        case OperandFormat::RsLabel:
            operands = gpr(GetO32_rs()) + ", " + immediate(address(getBranchVramGeneric()));
            break;
        case OperandFormat::Label:
        case OperandFormat::Target:
            // One call serves both formats because getBranchVramGeneric() picks the pc-relative or
            // the region formula from the id.
            operands = immediate(address(getBranchVramGeneric()));
            break;
        case OperandFormat::RtCop0d:
            operands = gpr(GetO32_rt()) + ", $" + Registers::Cpu::cop0_name(static_cast<int>(Get_cop0d()));
            break;
        case OperandFormat::RtFs:
            operands = gpr(GetO32_rt()) + ", " + fpr(GetO32_fs());
            break;
        case OperandFormat::RtCop1cs:
            operands = gpr(GetO32_rt()) + ", $" + std::to_string(static_cast<int>(Get_cop1cs()));
            break;
        case OperandFormat::RtCop2d:
            operands = gpr(GetO32_rt()) + ", $" + std::to_string(Get_cop2d());
            break;
        case OperandFormat::FdFsFt:
            operands = fpr(GetO32_fd()) + ", " + fpr(GetO32_fs()) + ", " + fpr(GetO32_ft());
            break;
        case OperandFormat::FdFs:
            operands = fpr(GetO32_fd()) + ", " + fpr(GetO32_fs());
            break;
        case OperandFormat::FsFt:
            operands = fpr(GetO32_fs()) + ", " + fpr(GetO32_ft());
            break;
    }
    // Returning before the padding keeps trailing spaces off opcodes that stand alone, such as nop
    // or a syscall with code 0.
    if (operands.empty()) {
        return text;
    }
    // A negative extraLJust counts as 0, so the column never gets narrower than 11.
    const size_t width = static_cast<size_t>(11 + (extraLJust > 0 ? extraLJust : 0));
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    // Added after the padding, so a name that fills or exceeds the width is still separated from
    // its operands. With the default width, "lw" gets nine spaces of padding and then this one.
    text += ' ';
    text += operands;
    return text;
}

}  // namespace rabbitizer
