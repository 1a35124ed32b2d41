/*
 * Turns the instruction at one index into generator calls. Hook text and comment come first, then
 * the relocation is settled into an InstructionContext, then the switch deals with the special
 * instructions and the operation tables with the rest. An instruction with a delay slot translates
 * the slot by calling process_instruction again, so the slot's code stands before the call, goto
 * or return it belongs to. The driver later translates the slot once more at its own address, and
 * needs_link_jump and branch_likely tell it how to route control around that second copy.
 */
#pragma once
// Translation of one decoded MIPS instruction into generator calls: relocations,
// calls and their targets, jumps, branches, jump-table switches, the special
// instructions, and the table operations for everything plain. Generic over the
// generator type: both the abstract Generator and the C text generator use it.
// Besides the generator calls it writes indentation and hook text to a stream.

#include <fmt/core.h>
#include <fmt/ostream.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "N64Relux/Analysis.h"
#include "N64Relux/Context.h"
#include "N64Relux/Operations.h"
#include "rabbitizer/Rabbitizer.h"

namespace N64Relux {

// NotFound ends the translation; each other value leads emit_call_to_address to a different
// generator call.
enum class JalTargetKind {
    NotFound = 0,
    Found = 1,      // a function of the job, by index
    NewStatic = 2,  // a function at that address must be created in the current section
    ByLookup = 3,   // resolved at run time by address
};

// Where a call to target from code of section section_index goes.
JalTargetKind resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& function_index);

// Relocation section numbers from this one up never resolve a call.
inline constexpr uint32_t first_special_section = 0xFFDC;

// Translates instruction instruction_index of instructions (and the delay slot
// it carries). False after a line on standard error saying why. needs_link_jump
// is set for a call that returns to the instruction after its delay slot,
// branch_likely for a branch-likely. static_functions holds one list per section
// for the addresses of new static functions. delay_slot_depth counts the delay
// slots the instruction sits in (0 for the driver's own calls).
template <typename GeneratorType>
bool process_instruction(const GeneratorType& generator, const Context& context, const Function& function,
                         size_t function_index, const FunctionStats& stats,
                         const std::unordered_set<uint32_t>& table_load_addresses, size_t instruction_index,
                         const std::vector<rabbitizer::InstructionCpu>& instructions, std::ostream& out,
                         bool extra_indent, bool emit_link_label, int link_index, size_t reloc_cursor,
                         bool& needs_link_jump, bool& branch_likely, bool mark_reference_relocs,
                         std::span<std::vector<uint32_t>> static_functions, unsigned delay_slot_depth = 0) {
    using Id = rabbitizer::InstrId::UniqueId;
    // The index is not checked here; the driver's loop and translate_delay_slot both keep it in
    // range.
    const rabbitizer::InstructionCpu& instruction = instructions[instruction_index];

    // Both outputs are cleared on entry, so the driver saves the previous needs_link_jump and
    // passes it in as emit_link_label.
    needs_link_jump = false;
    branch_likely = false;
    const uint32_t vram = instruction.getVram();
    // The id is a variable of its own because a jump-table load is given another one further down.
    Id id = instruction.getUniqueId();
    const auto write_indent = [&]() { out << "    "; };

    // Hook text for this instruction.
    if (const auto hook = function.text_hooks.find(static_cast<int32_t>(instruction_index));
        hook != function.text_hooks.end()) {
        // A delay slot is translated twice, in its branch or call and at its own address, so its
        // hook text appears in both copies.
        fmt::print(out, "    {}\n", hook->second);
        // The indent written before a branch body's delay slot was used up by the hook line, so
        // the next line needs a new one.
        if (extra_indent) {
            write_indent();
        }
    }

    // The comment: the address and the disassembly, branch targets by their labels.
    write_indent();
    std::string disassembly;
    if (instruction.isBranch() || id == Id::cpu_j) {
        // The label is spelled as in label_of and in the driver, so the comment can be matched
        // with the goto.
        disassembly = instruction.disassemble(fmt::format("L_{:08X}", instruction.getBranchVramGeneric()));
    } else if (id == Id::cpu_jal) {
        disassembly = instruction.disassemble(fmt::format("0x{:08X}", instruction.getBranchVramGeneric()));
    } else {
        disassembly = instruction.disassemble();
    }
    generator.emit_comment(fmt::format("0x{:08X}: {}", vram, disassembly));

    // A jump-table load hands the entry's address to the switch.
    if (table_load_addresses.contains(vram)) {
        // The load is looked up as addiu, so its register receives base plus offset rather than
        // the table entry found there. The swap comes after the comment, which therefore still
        // shows the real instruction.
        id = Id::cpu_addiu;
    }

    // The relocation at this instruction, as far as it counts.
    // 64 bits: a function may end at 2^32.
    const uint64_t function_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    // The driver has checked section_index before the first call.
    const Section& section = context.sections[function.section_index];
    bool has_reloc = false;
    uint32_t reloc_section = 0;
    uint32_t reloc_offset = 0;
    uint8_t reloc_kind = reloc_mips_none;
    std::optional<size_t> reference;
    // The address must match exactly: the driver's cursor stops on the last relocation and stays
    // there for the rest of the function.
    if (reloc_cursor < section.relocs.size() && section.relocs[reloc_cursor].address == vram) {
        const Reloc& reloc = section.relocs[reloc_cursor];
        // This is set even for a relocation that turns out not to count, because
        // emit_call_to_address still uses its section to resolve a plain jal.
        has_reloc = true;
        reloc_section = reloc.target_section;
        bool counts = reloc.is_reference;
        if (!counts && reloc.target_section != section_absolute && reloc.target_section < context.sections.size()) {
            // A target in the job's own sections needs relocating only if its section can move;
            // otherwise the instruction already holds the final value and reloc_kind stays none.
            counts = context.sections[reloc.target_section].relocatable;
        }
        if (counts) {
            reloc_kind = reloc.type;
            if (reloc.is_reference &&
                (reloc.type == reloc_mips_26 || reloc.type == reloc_mips_hi16 || reloc.type == reloc_mips_lo16)) {
                if ((reloc.target_section == section_import || reloc.target_section == section_event) &&
                    reloc.type != reloc_mips_26) {
                    // Imports and events are only called; they have no address to build.
                    fmt::print(stderr, "Reloc type {} on an import or event at 0x{:08X} in {}\n", reloc.type, vram,
                               function.name);
                    return false;
                }
                // From here on a set reference means that the target is a symbol outside the job,
                // named by this index.
                reference = reloc.symbol_index;
                if (reloc.target_section != section_import && reloc.target_section != section_event &&
                    !context.relocatable_references) {
                    // A game section the list does not know is taken as fixed.
                    const bool fixed_target = reloc.target_section == section_absolute ||
                                              reloc.target_section >= context.reference_sections.size() ||
                                              !context.reference_sections[reloc.target_section].relocatable;
                    // A jal to a fixed section keeps its reference, because the called function
                    // still has to be bound by symbol.
                    if (fixed_target && (reloc.type == reloc_mips_hi16 || reloc.type == reloc_mips_lo16)) {
                        // The immediate already holds the fixed address.
                        reference.reset();
                        reloc_kind = reloc_mips_none;
                    }
                }
            }
            reloc_offset = reloc.target_offset;
            if (const auto remap = context.section_remap.find(static_cast<uint16_t>(reloc_section));
                remap != context.section_remap.end()) {
                // The checks above use the section number as the relocation gives it; only the
                // result is remapped, and a number without an entry stays as it is.
                reloc_section = remap->second;
            }
        }
    }

    if (extra_indent) {
        write_indent();
    }
    const int rd = static_cast<int>(instruction.GetO32_rd());
    const int rs = static_cast<int>(instruction.GetO32_rs());
    const int rt = static_cast<int>(instruction.GetO32_rt());
    const int sa = instruction.Get_sa();
    const int fd = static_cast<int>(instruction.GetO32_fd());
    const int fs = static_cast<int>(instruction.GetO32_fs());
    const int ft = static_cast<int>(instruction.GetO32_ft());
    const int fp_control = static_cast<int>(instruction.Get_cop1cs());
    // A generator is told of a reference only if one was kept above and the caller asked for the
    // marking; kind, section and offset are passed either way.
    const InstructionContext instruction_context{
        .rd = rd,
        .rs = rs,
        .rt = rt,
        .sa = sa,
        .fd = fd,
        .fs = fs,
        .ft = ft,
        .fp_control = fp_control,
        .immediate = instruction.Get_immediate(),
        .reloc_as_reference = reference.has_value() && mark_reference_relocs,
        .reloc_kind = reloc_kind,
        .reloc_section = reloc_section,
        .reloc_offset = reloc_offset,
    };

    const auto label_of = [](uint32_t address) { return fmt::format("L_{:08X}", address); };

    // Jumps over the driver's own copy of the delay slot, which would otherwise run a second time
    // after the call returns. Tail calls leave needs_link_jump false and get no goto, since a
    // return follows them.
    const auto emit_link_jump = [&]() {
        if (needs_link_jump) {
            write_indent();
            generator.emit_goto(fmt::format("after_{}", link_index));
        }
    };

    const auto translate_delay_slot = [&](bool delay_slot_indent) {
        // The last word of a function has no slot to translate, which is no error.
        if (instruction_index + 1 >= instructions.size()) {
            return true;
        }
        // A branch in a delay slot (not valid MIPS) is translated in full once;
        // a chain of them would recurse once per word.
        if (delay_slot_depth >= 2) {
            fmt::print(stderr, "Branch at 0x{:08X} in {} sits in the delay slot of a branch in a delay slot\n", vram,
                       function.name);
            return false;
        }
        size_t next_cursor = reloc_cursor;
        // Moves on when the current relocation lies at or before this instruction. For a branch at
        // 0x1000, a relocation at 0x1000 is left behind (0x1004 is greater), while one at 0x1004
        // is kept and matches the slot.
        if (reloc_cursor + 1 < section.relocs.size() && vram + 4 > section.relocs[reloc_cursor].address) {
            next_cursor = reloc_cursor + 1;
        }
        // The slot gets flags of its own: the nested call clears its outputs, which would wipe out
        // a needs_link_jump already set for this call.
        bool unused_link = false;
        bool unused_likely = false;
        // The slot is told to emit no link label, so after_N is placed once, by the driver's copy.
        return process_instruction(generator, context, function, function_index, stats, table_load_addresses,
                                   instruction_index + 1, instructions, out, delay_slot_indent, false, link_index,
                                   next_cursor, unused_link, unused_likely, mark_reference_relocs, static_functions,
                                   delay_slot_depth + 1);
    };

    // Used for an indirect tail call, where needs_link_jump is still false and emit_link_jump
    // therefore writes nothing.
    const auto emit_register_call = [&](int reg) {
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        generator.emit_function_call_by_register(reg);
        emit_link_jump();
        return true;
    };

    // Emits the delay slot and then the call to target, by way of the relocation if there is one.
    // tail_call drops the jump to the return point, and the caller must then emit the return;
    // call_indent adds one level for a call inside a branch body.
    const auto emit_call_to_address = [&](uint32_t target, bool tail_call, bool call_indent) {
        if (reloc_section == section_event) {
            // An event has no address to fall back on, so without a symbol index there is nothing
            // to trigger.
            if (!reference) {
                fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc_kind, function.name);
                return false;
            }
            // Set before the slot is translated and read after it by emit_link_jump.
            needs_link_jump = !tail_call;
            if (call_indent) {
                write_indent();
            }
            if (!translate_delay_slot(false)) {
                return false;
            }
            write_indent();
            generator.emit_trigger_event(static_cast<uint32_t>(*reference));
            emit_link_jump();
            return true;
        }

        // The kind of call is settled before the delay slot is emitted, so a target that cannot be
        // resolved fails before any code of the call is written.
        enum class CallKind { Reference, Lookup, Static, Index } kind = CallKind::Index;
        size_t target_index = 0;
        std::string static_name;
        if (reference) {
            // Only a 26-bit jump relocation can name the target of a call.
            if (reloc_kind != reloc_mips_26) {
                fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc_kind, function.name);
                return false;
            }
            // If the offsets are not trusted, the symbol must exist and start exactly where the
            // relocation points.
            if (!context.trust_reference_offsets) {
                const ReferenceSymbol* symbol = nullptr;
                // Imports are numbered in a list of their own; an index from one list means
                // nothing in the other.
                if (reloc_section == section_import && *reference < context.import_symbols.size()) {
                    symbol = &context.import_symbols[*reference].base;
                } else if (reloc_section != section_import && *reference < context.reference_symbols.size()) {
                    symbol = &context.reference_symbols[*reference];
                }
                if (symbol == nullptr) {
                    fmt::print(stderr, "Function {} calls symbol {} of section {}, which does not exist\n",
                               function.name, *reference, reloc_section);
                    return false;
                }
                // A symbol at 0x100 with a relocation to 0x110 would be a call 0x10 bytes into the
                // function, which the generators have no operation for. Imports have offset 0, so
                // theirs must be 0 as well.
                if (symbol->section_offset != reloc_offset) {
                    fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n",
                               function.name);
                    return false;
                }
            }
            kind = CallKind::Reference;
        } else {
            // The section named by the relocation decides where the target is looked up; without
            // one, or with a special number, it is the section of the calling function.
            const size_t section_for_call =
                has_reloc && reloc_section < first_special_section ? reloc_section : function.section_index;
            switch (resolve_jal(context, section_for_call, target, target_index)) {
                case JalTargetKind::NotFound:
                    fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
                    return false;
                case JalTargetKind::Found:
                    kind = CallKind::Index;
                    break;
                case JalTargetKind::NewStatic:
                    // A translation without static-function lists (the live one) cannot
                    // create the function; nothing is written outside the lists given.
                    if (function.section_index >= static_functions.size()) {
                        fmt::print(stderr,
                                   "Function {} calls 0x{:08X}, where no function starts, and no static function "
                                   "list was given for section {}\n",
                                   function.name, target, function.section_index);
                        return false;
                    }
                    // Section 2 and target 0x80001234 give static_2_80001234. The name depends on
                    // nothing else, so later calls to that address from this section produce the
                    // same one.
                    static_name = fmt::format("static_{}_{:08X}", function.section_index, target);
                    // The context is not changed here, so another call to the same target arrives
                    // here again and lists the address once more.
                    static_functions[function.section_index].push_back(target);
                    kind = CallKind::Static;
                    break;
                case JalTargetKind::ByLookup:
                    // With lookup_all_calls every unreferenced call comes this way by choice, so
                    // the message is kept for real ambiguity.
                    if (!context.lookup_all_calls) {
                        fmt::print(stderr,
                                   "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function "
                                   "lookup\n",
                                   target, function.name);
                    }
                    kind = CallKind::Lookup;
                    break;
            }
        }

        needs_link_jump = !tail_call;
        if (call_indent) {
            write_indent();
        }
        // The slot runs before the callee, as on the hardware, so an argument set in it is in
        // place when the call is made.
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        switch (kind) {
            case CallKind::Reference:
                generator.emit_function_call_reference_symbol(context, static_cast<uint16_t>(reloc_section), *reference,
                                                              reloc_offset);
                break;
            case CallKind::Lookup:
                generator.emit_function_call_lookup(target);
                break;
            case CallKind::Static:
                generator.emit_named_function_call(static_name);
                break;
            case CallKind::Index:
                generator.emit_function_call(context, target_index);
                break;
        }
        emit_link_jump();
        return true;
    };

    // Emits the taken path of a conditional branch; the driver's copy of the slot serves the path
    // that is not taken.
    const auto emit_branch_to = [&](uint32_t target) {
        if (target < function.vram || target >= function_end) {
            // A known function start outside this function makes the branch a tail call: slot,
            // call, return.
            if (context.functions_at_address.contains(target)) {
                fmt::print(stdout, "Tail call in {} to 0x{:08X}\n", function.name, target);
                if (!emit_call_to_address(target, true, true)) {
                    return false;
                }
                write_indent();
                generator.emit_return(context, function_index);
                return true;
            }
            fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", function.name,
                       target);
        }
        // The slot belongs inside the body because the goto after it leaves the body.
        if (!translate_delay_slot(true)) {
            return false;
        }
        write_indent();
        write_indent();
        generator.emit_goto(label_of(target));
        return true;
    };

    // Instructions with handling of their own.
    bool handled = false;
    switch (id) {
        case Id::cpu_div:
        case Id::cpu_divu:
        case Id::cpu_ddiv:
        case Id::cpu_ddivu:
        case Id::cpu_mult:
        case Id::cpu_multu:
        case Id::cpu_dmult:
        case Id::cpu_dmultu:
            write_indent();
            generator.emit_muldiv(id, rs, rt);
            handled = true;
            break;
        case Id::cpu_add:
        case Id::cpu_addu:
            for (const JumpTable& table : stats.jump_tables) {
                // Only the index register is noted here. The addition itself is still emitted by
                // the operation tables below, which run for handled instructions too.
                if (table.add_address == vram) {
                    write_indent();
                    generator.emit_jtbl_addend_declaration(table, static_cast<int>(table.index_register));
                    handled = true;
                    break;
                }
            }
            break;
        case Id::cpu_j:
        case Id::cpu_b: {
            const uint32_t target = instruction.getBranchVramGeneric();
            // This test must come first: the address also lies inside the function and would
            // otherwise become an ordinary goto.
            if (target == vram) {
                write_indent();
                generator.emit_pause_self();
            } else if (target >= function.vram && target < function_end) {
                if (!translate_delay_slot(false)) {
                    return false;
                }
                write_indent();
                generator.emit_goto(label_of(target));
            } else if (context.functions_at_address.contains(target)) {
                fmt::print(stdout, "[Info] Tail call in {} to 0x{:08X}\n", function.name, target);
                // As a tail call it gets no return point; the return emitted below ends this
                // function instead.
                if (!emit_call_to_address(target, true, false)) {
                    return false;
                }
                write_indent();
                generator.emit_return(context, function_index);
            } else {
                // Unlike a conditional branch, an unconditional one to an unknown address stops
                // the translation.
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", function.name, vram, target);
                return false;
            }
            handled = true;
            break;
        }
        case Id::cpu_jal:
            if (!emit_call_to_address(instruction.getBranchVramGeneric(), false, false)) {
                return false;
            }
            handled = true;
            break;
        case Id::cpu_jr:
            // Register 31 is the return address, so this is the function's return, with its delay
            // slot run first.
            if (rs == 31) {
                if (!translate_delay_slot(false)) {
                    return false;
                }
                write_indent();
                generator.emit_return(context, function_index);
            } else {
                const JumpTable* found = nullptr;
                for (const JumpTable& table : stats.jump_tables) {
                    // The analysis recorded the address of the jr of each table, which tells a
                    // switch from an indirect tail call.
                    if (table.jump_address == vram) {
                        found = &table;
                        break;
                    }
                }
                if (found != nullptr) {
                    if (!translate_delay_slot(false)) {
                        return false;
                    }
                    write_indent();
                    generator.emit_switch(context, *found, rs);
                    // The case number is the entry's position in the table. Entries that share a
                    // target become several cases with one label, and the driver has made a label
                    // of every target.
                    for (size_t i = 0; i < found->targets.size(); i++) {
                        write_indent();
                        write_indent();
                        generator.emit_case(static_cast<int>(i), label_of(found->targets[i]));
                    }
                    write_indent();
                    write_indent();
                    generator.emit_switch_error(vram, found->address);
                    write_indent();
                    generator.emit_switch_close();
                } else {
                    // With no table for this jr, the register is taken to hold a function's
                    // address; the call is followed by a return because nothing here runs after
                    // it.
                    fmt::print(stdout, "[Info] Indirect tail call in {}\n", function.name);
                    if (!emit_register_call(rs)) {
                        return false;
                    }
                    write_indent();
                    generator.emit_return(context, function_index);
                }
            }
            handled = true;
            break;
        case Id::cpu_jalr:
            // The return point is modelled as the label after_N, so a jalr that links through
            // another register is refused.
            if (rd != 31) {
                fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", rd);
                return false;
            }
            // Has to be set before emit_link_jump reads it; the slot in between works on flags of
            // its own.
            needs_link_jump = true;
            if (!translate_delay_slot(false)) {
                return false;
            }
            write_indent();
            generator.emit_function_call_by_register(rs);
            emit_link_jump();
            handled = true;
            break;
        case Id::cpu_syscall:
            write_indent();
            generator.emit_syscall(vram);
            write_indent();
            // The syscall ends the function on this path, so control does not run on into the
            // following words.
            generator.emit_return(context, function_index);
            handled = true;
            break;
        case Id::cpu_break:
            write_indent();
            generator.emit_do_break(vram);
            handled = true;
            break;
        case Id::cpu_nop:
            // There is no operation to emit, so just the line is ended.
            out << "\n";
            handled = true;
            break;
        case Id::cpu_mfc0:
        case Id::cpu_mtc0: {
            const int cop0_register = static_cast<int>(instruction.Get_cop0d());
            // Status is the one system register the generators have operations for.
            if (cop0_register != static_cast<int>(rabbitizer::Registers::Cpu::Cop0::COP0_Status)) {
                fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", id == Id::cpu_mfc0 ? "mfc0" : "mtc0",
                           cop0_register);
                return false;
            }
            write_indent();
            if (id == Id::cpu_mfc0) {
                generator.emit_cop0_status_read(rt);
            } else {
                generator.emit_cop0_status_write(rt);
            }
            handled = true;
            break;
        }
        case Id::cpu_cfc1:
        case Id::cpu_ctc1:
            // Register 31 is the floating-point control/status register, the only one with a read
            // and a write operation.
            if (fp_control != 31) {
                fmt::print(stderr, "Invalid FP control register for {}: {}\n", id == Id::cpu_cfc1 ? "cfc1" : "ctc1",
                           fp_control);
                return false;
            }
            write_indent();
            if (id == Id::cpu_cfc1) {
                generator.emit_cop1_cs_read(rt);
            } else {
                generator.emit_cop1_cs_write(rt);
            }
            handled = true;
            break;
        default:
            break;
    }

    // The table operations, for every instruction, handled or not.
    const auto register_of = [&](Operand operand) {
        switch (float_register_group(operand)) {
            case FloatRegisterGroup::Fd:
                return fd;
            case FloatRegisterGroup::Fs:
                return fs;
            case FloatRegisterGroup::Ft:
                return ft;
            case FloatRegisterGroup::None:
                break;
        }
        // Stands for an operand that is no floating-point register; check_fr tests the group first
        // and so never passes it on.
        return -1;
    };
    const auto check_fr = [&](Operand operand) {
        if (float_register_group(operand) != FloatRegisterGroup::None) {
            generator.emit_check_fr(register_of(operand));
        }
    };
    const auto check_nan = [&](Operand operand) {
        if (is_float_value(operand)) {
            generator.emit_check_nan(register_of(operand), is_double_value(operand));
        }
    };

    if (const auto found = binary_ops.find(id); found != binary_ops.end()) {
        const BinaryOp& op = found->second;
        write_indent();
        // The output is checked too, since writing a floating-point register depends on the FR
        // mode as much as reading one.
        if (op.check_fr) {
            check_fr(op.output);
            check_fr(op.operands.operands[0]);
            check_fr(op.operands.operands[1]);
        }
        // Only the inputs are tested for NaN: the checks run before the operation, when the output
        // is not yet computed.
        if (op.check_nan) {
            check_nan(op.operands.operands[0]);
            check_nan(op.operands.operands[1]);
            // Ends the line that holds the checks, so the operation starts on one of its own.
            out << "\n";
            write_indent();
        }
        generator.process_binary_op(op, instruction_context);
        handled = true;
    }
    if (const auto found = unary_ops.find(id); found != unary_ops.end()) {
        const UnaryOp& op = found->second;
        write_indent();
        if (op.check_fr) {
            check_fr(op.output);
            check_fr(op.input);
        }
        if (op.check_nan) {
            check_nan(op.input);
            out << "\n";
            write_indent();
        }
        generator.process_unary_op(op, instruction_context);
        handled = true;
    }
    // The target is handled between opening and closing the body, so everything emitted for it
    // runs only when the branch is taken.
    if (const auto found = conditional_branch_ops.find(id); found != conditional_branch_ops.end()) {
        const ConditionalBranchOp& op = found->second;
        const uint32_t target = instruction.getBranchVramGeneric();
        write_indent();
        generator.emit_branch_condition(op, instruction_context);
        write_indent();
        // A linking branch calls its target and comes back. If it is not taken, control passes to
        // the driver's copy of the slot and on through the after_N label behind it.
        if (op.link) {
            if (!emit_call_to_address(target, false, false)) {
                return false;
            }
        } else if (!emit_branch_to(target)) {
            return false;
        }
        write_indent();
        generator.emit_branch_close();
        // Tells the driver to wrap its copy of the slot in a goto and label skip_N, because a
        // branch-likely that is not taken must not run its slot.
        branch_likely = op.likely;
        handled = true;
    }
    if (const auto found = store_ops.find(id); found != store_ops.end()) {
        const StoreOp& op = found->second;
        write_indent();
        // SDC1 reads the floating-point register ft, so its FR check has to come before the store.
        if (op.type == StoreOpType::SDC1) {
            generator.emit_check_fr(ft);
        }
        generator.process_store_op(op, instruction_context);
        handled = true;
    }

    // An instruction that neither the switch nor a table knows fails the whole function rather
    // than being dropped from it.
    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", instruction.getOpcodeName());
        return false;
    }

    // The return point of the previous call, after its in-line delay slot.
    if (emit_link_label) {
        write_indent();
        generator.emit_label(fmt::format("after_{}", link_index));
    }
    return true;
}

}  // namespace N64Relux
