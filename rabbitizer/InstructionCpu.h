#pragma once
// One decoded R4300i CPU instruction: its id, its fields and what it does to
// control flow and registers, and its disassembly text. Decoding is table-driven
// and never fails: a word that is no instruction decodes as cpu_invalid.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rabbitizer/Config.h"
#include "rabbitizer/InstrId.h"
#include "rabbitizer/Registers.h"

namespace rabbitizer {

// How an instruction's operands are written, which also says which fields it uses.
enum class OperandFormat : uint8_t {
    None,             // nop, sync, eret, tlbp
    RdRsRt,           // add rd, rs, rt
    RdRtRs,           // sllv rd, rt, rs
    RdRtSa,           // sll rd, rt, sa
    RdRs,             // jalr rd, rs; move rd, rs; not rd, rs
    RdRt,             // negu rd, rt
    RsRt,             // mult rs, rt
    RsRtCode,         // teq rs, rt[, code]
    Rs,               // jr rs; mthi rs
    Rd,               // mfhi rd
    Code20,           // syscall [code]
    Code10x2,         // break [code[, code]]
    RtRsImm,          // addiu rt, rs, simm
    RtRsUimm,         // andi rt, rs, uimm
    RtUimm,           // lui rt, uimm
    RsImm,            // teqi rs, simm
    RtOffsetBase,     // lw rt, offset(base)
    FtOffsetBase,     // lwc1 ft, offset(base)
    Cop2tOffsetBase,  // lwc2 rt, offset(base)
    OpOffsetBase,     // cache op, offset(base)
    HintOffsetBase,   // pref hint, offset(base)
    RsRtLabel,        // beq rs, rt, target
    RsLabel,          // bgez rs, target
    Label,            // b target; bc1t target
    Target,           // j target
    RtCop0d,          // mfc0 rt, cop0 register
    RtFs,             // mfc1 rt, fs
    RtCop1cs,         // cfc1 rt, control register
    RtCop2d,          // mfc2 rt, cop2 register
    FdFsFt,           // add.s fd, fs, ft
    FdFs,             // mov.s fd, fs
    FsFt,             // c.eq.s fs, ft
};

class InstructionCpu {
public:
    // Decodes word (the instruction value, already in host order) as the
    // instruction at vram, under the current configuration (Config::cfg()).
    InstructionCpu(uint32_t word, uint32_t vram);

    InstrId::UniqueId getUniqueId() const { return id_; }
    uint32_t getRaw() const { return word_; }
    uint32_t getVram() const { return vram_; }
    OperandFormat getOperandFormat() const;

    // Register fields (bits 25-21, 20-16, 15-11), as O32 general registers.
    Registers::Cpu::GprO32 GetO32_rs() const { return static_cast<Registers::Cpu::GprO32>((word_ >> 21) & 31); }
    Registers::Cpu::GprO32 GetO32_rt() const { return static_cast<Registers::Cpu::GprO32>((word_ >> 16) & 31); }
    Registers::Cpu::GprO32 GetO32_rd() const { return static_cast<Registers::Cpu::GprO32>((word_ >> 11) & 31); }
    // Floating-point fields: fs (bits 15-11), ft (20-16), fd (10-6).
    Registers::Cpu::Cop1 GetO32_fs() const { return static_cast<Registers::Cpu::Cop1>((word_ >> 11) & 31); }
    Registers::Cpu::Cop1 GetO32_ft() const { return static_cast<Registers::Cpu::Cop1>((word_ >> 16) & 31); }
    Registers::Cpu::Cop1 GetO32_fd() const { return static_cast<Registers::Cpu::Cop1>((word_ >> 6) & 31); }
    // The coprocessor register of a move (bits 15-11) in each coprocessor's terms.
    Registers::Cpu::Cop0 Get_cop0d() const { return static_cast<Registers::Cpu::Cop0>((word_ >> 11) & 31); }
    Registers::Cpu::Cop1Control Get_cop1cs() const {
        return static_cast<Registers::Cpu::Cop1Control>((word_ >> 11) & 31);
    }
    uint8_t Get_cop2d() const { return (word_ >> 11) & 31; }
    // The rt field of the coprocessor-2 loads and stores.
    uint8_t Get_cop2t() const { return (word_ >> 16) & 31; }
    // Shift amount (bits 10-6).
    uint8_t Get_sa() const { return (word_ >> 6) & 31; }
    // The raw 16-bit immediate.
    uint16_t Get_immediate() const { return word_ & 0xFFFF; }
    // The 26-bit index of j and jal.
    uint32_t Get_instr_index() const { return word_ & 0x03FFFFFF; }
    // The code field: 20 bits of syscall, 20 of break (two 10-bit halves), 10 of
    // the register traps.
    uint32_t Get_code() const;
    // The cache operation or prefetch hint (the rt field).
    uint8_t Get_op() const { return (word_ >> 16) & 31; }

    // The immediate as the instruction reads it: sign-extended for arithmetic,
    // offsets, branches and trap immediates; zero-extended for andi, ori, xori, lui.
    int32_t getProcessedImmediate() const;
    // A branch's byte offset from the delay slot.
    int32_t getBranchOffset() const { return static_cast<int32_t>(static_cast<int16_t>(Get_immediate())) * 4; }
    // The target of j and jal: the index within the 256 MiB region of the delay slot.
    uint32_t getInstrIndexAsVram() const { return ((vram_ + 4) & 0xF0000000u) | (Get_instr_index() << 2); }
    // The target of a branch (pc-relative) or of j and jal.
    uint32_t getBranchVramGeneric() const;

    bool isValid() const { return id_ != InstrId::UniqueId::cpu_invalid; }
    // pc-relative branches, conditional or not (b, beq, bc1t, bal...); j and jal are jumps.
    bool isBranch() const;
    bool isBranchLikely() const;
    // j, jal, jr and jalr.
    bool isJump() const;
    // Calls: jal, jalr and the linking branches.
    bool doesLink() const;
    bool hasDelaySlot() const { return isBranch() || isJump(); }
    bool isFloat() const;
    // Whether the instruction writes general register rd, or rt.
    bool modifiesRd() const;
    bool modifiesRt() const;

    // The opcode's name as written in assembly ("addiu", "c.eq.s").
    std::string_view getOpcodeName() const;
    // The instruction as assembly text: the opcode padded to 11 + extraLJust
    // columns, then the operands. immOverride replaces the immediate, the branch
    // target or the jump target with a text of the caller's (a label name).
    std::string disassemble(std::optional<std::string_view> immOverride = std::nullopt, int extraLJust = 0) const;

private:
    uint32_t word_;
    uint32_t vram_;
    InstrId::UniqueId id_;
};

// The opcode name of an id.
std::string_view opcode_name(InstrId::UniqueId id);
// How an id's operands are written.
OperandFormat operand_format(InstrId::UniqueId id);
// Whether an id is a pseudo-instruction fold (b, beqz, bnez, bal, move, not, negu).
bool is_pseudo(InstrId::UniqueId id);
// Decodes a word under the given configuration (what InstructionCpu does with Config::cfg()).
InstrId::UniqueId decode_unique_id(uint32_t word, const Config::Settings& settings);

}  // namespace rabbitizer
