/*
 * Gives tests a generator whose output can be compared as plain text. The translation driver calls
 * the const overrides, and add() appends the resulting line to lines_, which is why that vector
 * and the remembered operations are mutable. After the run a test reads the text through log() or
 * lines(), or looks at the last operation and its instruction context where the text is not
 * detailed enough. An instance keeps its state between translations, so a test wants either a
 * fresh one, as translate() makes, or a call to clear() in between.
 */
#pragma once
// A test double of the code generator: every operation it receives becomes one
// line of a log ("binary Add32 Rd(2) = Rs(4), Rt(5)", "goto L_80800010"), so a
// translation can be compared with the call sequence it must produce.

#include <string>
#include <vector>

#include "N64Relux/N64Relux.h"

namespace n64relux_test {

class RecordingGenerator : public N64Relux::Generator {
public:
    // Comments carry the disassembly of every instruction; they are left out of
    // the log unless asked for.
    explicit RecordingGenerator(bool record_comments = false) : record_comments_(record_comments) {}

    // The lines so far, each ending in a newline.
    std::string log() const;
    const std::vector<std::string>& lines() const { return lines_; }
    // Drops the lines only: the last_* operations and the instruction context survive, so they may
    // still describe work done before the call.
    void clear() { lines_.clear(); }

    // The last table operations received.
    const N64Relux::BinaryOp* last_binary_op() const { return has_binary_ ? &binary_op_ : nullptr; }
    const N64Relux::UnaryOp* last_unary_op() const { return has_unary_ ? &unary_op_ : nullptr; }
    const N64Relux::ConditionalBranchOp* last_branch_op() const { return has_branch_ ? &branch_op_ : nullptr; }
    const N64Relux::StoreOp* last_store_op() const { return has_store_ ? &store_op_ : nullptr; }
    // Unlike the operation getters this has no null state; before an operation is recorded it
    // refers to a value-initialised context.
    const N64Relux::InstructionContext& last_instruction_context() const { return instruction_context_; }

    void process_binary_op(const N64Relux::BinaryOp& op, const N64Relux::InstructionContext& ctx) const override;
    void process_unary_op(const N64Relux::UnaryOp& op, const N64Relux::InstructionContext& ctx) const override;
    void process_store_op(const N64Relux::StoreOp& op, const N64Relux::InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t func_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t addr) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_function_call_reference_symbol(const N64Relux::Context& context, uint16_t section_index,
                                             size_t symbol_index, uint32_t target_section_offset) const override;
    void emit_function_call(const N64Relux::Context& context, size_t function_index) const override;
    void emit_named_function_call(const std::string& function_name) const override;
    // A goto is logged whether or not its label ever follows, so an expected log can show a jump
    // that stays unbound.
    void emit_goto(const std::string& target) const override;
    void emit_label(const std::string& label_name) const override;
    // The expected log has this before the addu that forms the entry address, while reg still
    // holds the scaled index; the entry load later overwrites that register.
    void emit_jtbl_addend_declaration(const N64Relux::JumpTable& jtbl, int reg) const override;
    // Opens a body that lasts until emit_branch_close(); what is logged in between belongs to the
    // taken path only.
    void emit_branch_condition(const N64Relux::ConditionalBranchOp& op,
                               const N64Relux::InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const N64Relux::Context& context, const N64Relux::JumpTable& jtbl, int reg) const override;
    void emit_case(int case_index, const std::string& target_label) const override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const override;
    void emit_switch_close() const override;
    void emit_return(const N64Relux::Context& context, size_t func_index) const override;
    void emit_check_fr(int fpr) const override;
    void emit_check_nan(int fpr, bool is_double) const override;
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string& comment) const override;

private:
    void add(std::string line) const { lines_.push_back(std::move(line)); }

    bool record_comments_;
    // Log lines without their newline, which log() adds.
    mutable std::vector<std::string> lines_;
    // While a flag is false its getter returns null, so a test can tell "never received" from a
    // zeroed operation.
    mutable bool has_binary_ = false;
    mutable bool has_unary_ = false;
    mutable bool has_branch_ = false;
    mutable bool has_store_ = false;
    mutable N64Relux::BinaryOp binary_op_{};
    mutable N64Relux::UnaryOp unary_op_{};
    mutable N64Relux::ConditionalBranchOp branch_op_{};
    mutable N64Relux::StoreOp store_op_{};
    mutable N64Relux::InstructionContext instruction_context_{};
};

// Names of the operation vocabulary, as the log writes them.
std::string operand_name(N64Relux::Operand operand);
std::string unary_type_name(N64Relux::UnaryOpType type);
std::string binary_type_name(N64Relux::BinaryOpType type);
std::string store_type_name(N64Relux::StoreOpType type);

}  // namespace n64relux_test
