#pragma once
// The abstract code generator the translator drives: 32 operations, from the
// table operations to labels, branches, switches and calls. Generators keep
// their translation state themselves (the operations are const); a generator is
// owned and destroyed through its own type, never through this interface.
//
// Calling protocol the translator keeps: each function is framed by
// emit_function_start and, when it translates, emit_function_end; label names
// are unique within a function and a goto may name a label placed earlier or
// later; a branch condition is followed by its body and exactly one
// emit_branch_close, never nested; a switch is emit_switch, emit_case for each
// entry in order, emit_switch_error, emit_switch_close; FR and NaN checks
// precede the operation they guard.

#include <cstddef>
#include <cstdint>
#include <string>

#include "N64Relux/Analysis.h"
#include "N64Relux/Context.h"
#include "N64Relux/Operations.h"
#include "rabbitizer/Rabbitizer.h"

namespace N64Relux {

class Generator {
public:
    // output = first (converted) type second (converted).
    virtual void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const = 0;
    // output = type applied to input.
    virtual void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const = 0;
    // Store of the value operand at rs + the sign-extended immediate (relocated when the context says so).
    virtual void process_store_op(const StoreOp& op, const InstructionContext& ctx) const = 0;
    // Start of a translated function taking (RDRAM pointer, register context).
    virtual void emit_function_start(const std::string& function_name, size_t func_index) const = 0;
    virtual void emit_function_end() const = 0;
    // Calls the function found at run time at a guest address.
    virtual void emit_function_call_lookup(uint32_t addr) const = 0;
    // Calls the function whose guest address is in a general register.
    virtual void emit_function_call_by_register(int reg) const = 0;
    // Calls a game or imported function bound after code generation.
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) const = 0;
    // Calls another function of the same translation unit.
    virtual void emit_function_call(const Context& context, size_t function_index) const = 0;
    // Calls a function by name (a static function without an index).
    virtual void emit_named_function_call(const std::string& function_name) const = 0;
    virtual void emit_goto(const std::string& target) const = 0;
    virtual void emit_label(const std::string& label_name) const = 0;
    // Notes the register that holds the byte offset into a jump table.
    virtual void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const = 0;
    // Opens the body that runs only when the comparison holds.
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_branch_close() const = 0;
    // A multi-way jump through a jump table on a register's value.
    virtual void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_case(int case_index, const std::string& target_label) const = 0;
    // The out-of-range path of the open switch.
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const = 0;
    virtual void emit_switch_close() const = 0;
    virtual void emit_return(const Context& context, size_t func_index) const = 0;
    // FR-mode check before an access to a floating-point register.
    virtual void emit_check_fr(int fpr) const = 0;
    virtual void emit_check_nan(int fpr, bool is_double) const = 0;
    virtual void emit_cop0_status_read(int reg) const = 0;
    virtual void emit_cop0_status_write(int reg) const = 0;
    // General register from / to the floating-point control/status register.
    virtual void emit_cop1_cs_read(int reg) const = 0;
    virtual void emit_cop1_cs_write(int reg) const = 0;
    // Multiply or divide into hi and lo.
    virtual void emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2) const = 0;
    virtual void emit_syscall(uint32_t instr_vram) const = 0;
    virtual void emit_do_break(uint32_t instr_vram) const = 0;
    // A jump to itself: the guest thread idles.
    virtual void emit_pause_self() const = 0;
    // Raises the unit's event with that index (relative to its base event index).
    virtual void emit_trigger_event(uint32_t event_index) const = 0;
    virtual void emit_comment(const std::string& comment) const = 0;

protected:
    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    ~Generator() = default;
};

}  // namespace N64Relux
