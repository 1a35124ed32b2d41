#pragma once
// The live generator's working state and the register conventions its two
// halves (frame and control flow; data operations) share. Private to the library.

#include <asmjit/x86.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "N64Relux/LiveGenerator.h"

namespace N64Relux::live {

namespace x86 = asmjit::x86;

// Offsets in relux_context (the register context's layout is fixed: the tests check these).
inline constexpr int32_t kGprOffset = 0;
inline constexpr int32_t kFprOffset = 256;
inline constexpr int32_t kOddFloatsOffset = 528;

// Pinned registers: callee-saved, kept for the whole function.
inline const x86::Gp S0 = x86::rbx;  // rdram + 0x80000000
inline const x86::Gp S1 = x86::rbp;  // the context
inline const x86::Gp S2 = x86::r12;  // floating-point condition flag
inline const x86::Gp S3 = x86::r13;  // hi
inline const x86::Gp S4 = x86::r14;  // lo
// Scratch registers of one operation. rcx is left free for shift counts, rax and
// rdx for multiply and divide, rdi, rsi and rdx carry call arguments.
inline const x86::Gp R0 = x86::r8;
inline const x86::Gp R1 = x86::r9;
inline const x86::Gp R2 = x86::r10;
inline const x86::Gp R3 = x86::r11;

// Errors of the assembler mark the unit as failed instead of throwing.
class ErrorFlag : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    bool failed = false;
};

struct SwitchJumpError {
    uint32_t jump_address;
    uint32_t table_address;
    std::string function_name;
    asmjit::Label exit;
};

// A function's refusal of a call past the depth limit, emitted after all functions.
struct DepthExit {
    std::string function_name;
    asmjit::Label exit;
};

// One operand as the emitted code reads it: an immediate, a memory cell (base
// register plus displacement, the access width chosen by the operation) or a
// pinned register.
struct OperandValue {
    enum class Kind { Imm, Mem, Reg };
    Kind kind = Kind::Imm;
    int64_t imm = 0;
    x86::Gp base;
    int32_t disp = 0;
    x86::Gp reg;
    bool u32l = false;  // a 32-bit word view of a floating-point register
    x86::Mem mem(uint32_t size) const { return x86::ptr(base, disp, size); }
};

// Renders an operand of an instruction; odd single-precision word views load
// the odd-register pointer into scratch first. False when it cannot be rendered.
bool render_operand(x86::Assembler& a, Operand operand, const InstructionContext& ctx, const x86::Gp& scratch,
                    OperandValue& out);
void load64(x86::Assembler& a, const x86::Gp& dst, const OperandValue& value);
void load32(x86::Assembler& a, const x86::Gp& dst, const OperandValue& value);
// Compares dst with the operand in 64 bits.
void compare64(x86::Assembler& a, const x86::Gp& dst, const OperandValue& value);

}  // namespace N64Relux::live

namespace N64Relux {

struct LiveGeneratorContext {
    asmjit::CodeHolder code;
    live::ErrorFlag error_flag;
    std::unique_ptr<asmjit::x86::Assembler> assembler;

    std::string function_name;
    size_t function_index = 0;
    std::unordered_map<std::string, asmjit::Label> placed_labels;
    std::unordered_map<std::string, std::vector<asmjit::Label>> pending_jumps;  // gotos waiting for their label
    std::vector<asmjit::Label> func_labels;                                     // entry of each function
    std::vector<bool> func_started;
    std::vector<std::pair<size_t, asmjit::Label>> internal_func_calls;  // calls bound in finish
    std::vector<std::vector<std::string>> switch_target_names;
    std::vector<std::pair<std::vector<asmjit::Label>, std::unique_ptr<uint64_t[]>>> unlinked_jump_tables;
    std::vector<std::unique_ptr<uint64_t[]>> pending_jump_tables;
    std::vector<std::pair<ReferenceJumpDetails, uint64_t*>> reference_symbol_jumps;
    std::multimap<size_t, uint64_t*> import_jumps_by_index;
    std::vector<std::unique_ptr<uint64_t>> call_slots;  // the rewritable calls' targets
    std::vector<live::SwitchJumpError> switch_jump_errors;
    std::vector<live::DepthExit> depth_exits;
    std::optional<asmjit::Label> cur_branch_jump;
    std::vector<std::unique_ptr<char[]>> string_literals;
    asmjit::Label common_exit;

    asmjit::x86::Assembler& a() { return *assembler; }
};

}  // namespace N64Relux
