// The jump-table analysis. Table words and global-offset-table entries are read
// only where they lie inside the context's binary: a mod's binary is untrusted.

#include "N64Relux/Analysis.h"

#include <fmt/core.h>
#include <algorithm>

namespace N64Relux {

namespace {

using rabbitizer::InstrId::UniqueId;

// Finds the indirect jumps of one function that go through a table of code addresses, and the
// targets behind each. analyze_function feeds the instructions in order to analyze_instruction,
// which keeps one RegState per register and stack word; lui, addiu, addu and lw each add a piece
// of the pattern, and a jr on a register that carries a loaded table entry appends a JumpTable.
// Table words are read only after the whole walk, because a table's length can depend on where the
// next one starts. A stack access that cannot be followed, or a table without targets, ends the
// analysis with false.
constexpr int kRegZero = 0;
constexpr int kRegGp = 28;
constexpr int kRegSp = 29;
constexpr int kRegRa = 31;

// The big-endian word at offset of the binary, or none when it does not lie
// wholly inside it.
std::optional<uint32_t> binary_word(const std::vector<uint8_t>& binary, uint64_t offset) {
    // The 64-bit offset keeps the addition from wrapping past the check: 0xFFFFFFFE becomes
    // 0x100000002 and is refused.
    if (offset + 4 > binary.size()) {
        return std::nullopt;
    }
    // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more moved up by 24
    // would run into the sign bit.
    return (uint32_t{binary[offset]} << 24) | (uint32_t{binary[offset + 1]} << 16) |
           (uint32_t{binary[offset + 2]} << 8) | uint32_t{binary[offset + 3]};
}

// The binary offset of an address of the function's section.
uint32_t rom_offset_of(const Function& function, uint32_t address) { return address + function.rom - function.vram; }

// The stack slot of an sp-relative access, after the two checks; none (after a
// message) when the offset cannot be followed.
std::optional<size_t> stack_slot(uint16_t immediate, const char* access) {
    const int32_t offset = static_cast<int16_t>(immediate);
    // The raw value has the same remainder as the signed one, since 0x10000 is a multiple of 4:
    // 0xFFF8 passes here and is refused below as -8.
    if (immediate % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", access, offset);
        return std::nullopt;
    }
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {}: {}\n", access, offset);
        return std::nullopt;
    }
    // At most 0x7FFC gets here, so a slot is at most 8191, which bounds how far the stack vector
    // can grow. Offset 0x18 gives slot 6.
    return static_cast<size_t>(immediate / 4);
}

// Copies what the lw saved, so add_address comes from load_add_address and not from the state's
// own add_address. got_slot stays empty here; the jr case sets it for tables that still need their
// base from the global offset table.
JumpTable table_from(const RegState& state, uint32_t jump_address) {
    JumpTable table;
    table.address = state.loaded_table;
    table.index_register = state.loaded_index_register;
    table.load_address = state.load_address;
    table.add_address = state.load_add_address;
    table.jump_address = jump_address;
    return table;
}

// A move or a plain sum: rd takes the state of the other operand when one is r0.
void copy_move(RegState* regs, int rd, int rs, int rt) {
    if (rs == kRegZero) {
        regs[rd] = RegState(regs[rt]);
    } else if (rt == kRegZero) {
        regs[rd] = RegState(regs[rs]);
    } else {
        // A sum or an or of two real registers is a value the walk cannot follow, so rd must not
        // keep its old state.
        regs[rd].reset();
    }
}

}  // namespace

// Cases that read one register and write another copy the source state first, since both may be
// the same register, as in lw t6, 0(t6). False comes only from a stack offset that stack_slot
// refuses.
bool analyze_instruction(const rabbitizer::InstructionCpu& instruction, const Function& function, FunctionStats& stats,
                         RegState* regs, std::vector<RegState>& stack_states, bool has_got) {
    const int rd = static_cast<int>(instruction.GetO32_rd());
    const int rs = static_cast<int>(instruction.GetO32_rs());
    const int rt = static_cast<int>(instruction.GetO32_rt());
    const uint16_t imm = instruction.Get_immediate();
    const int32_t simm = static_cast<int16_t>(imm);
    const uint32_t vram = instruction.getVram();

    switch (instruction.getUniqueId()) {
        case UniqueId::cpu_addiu: {
            const RegState source = regs[rs];
            regs[rt] = source;
            // One low part is all a state can hold. A second addiu would make the recorded value
            // wrong, so the register becomes unknown instead.
            if (source.has_lo) {
                regs[rt].reset();
            } else {
                regs[rt].lo_value = simm;
                regs[rt].has_lo = true;
            }
            break;
        }
        case UniqueId::cpu_lui:
            regs[rt].reset();
            regs[rt].hi_value = uint32_t{imm} << 16;
            regs[rt].has_hi = true;
            break;
        case UniqueId::cpu_lw: {
            if (rs == kRegSp) {
                const auto slot = stack_slot(imm, "lw from stack");
                if (!slot) {
                    return false;
                }
                // A slot that was not stored to before reads as an empty state, so the loaded
                // register becomes unknown.
                if (stack_states.size() < *slot + 1) {
                    stack_states.resize(*slot + 1);
                }
                regs[rt] = RegState(stack_states[*slot]);
                break;
            }
            const RegState base = regs[rs];
            // Starts empty, so a load that matches none of the forms below clears rt.
            RegState loaded;
            if (base.has_hi && base.has_index) {
                // The low half of the table address may come from an earlier addiu or from this
                // load, but not from both. With lui 0x8002 and a load offset of -0x4000 the table
                // is at 0x8001C000; with a load offset of 0 the addiu value is used, or 0 if there
                // was none.
                if (!(imm != 0 && base.has_lo)) {
                    loaded.loaded_table = base.hi_value + static_cast<uint32_t>(imm != 0 ? simm : base.lo_value);
                    loaded.load_address = vram;
                    loaded.load_add_address = base.add_address;
                    loaded.loaded_index_register = base.index_register;
                    loaded.has_loaded_table = true;
                }
            } else if (base.has_got_slot && base.has_index) {
                // Only the load's offset is known at this point. analyze_function adds the entry
                // of the global offset table once the walk is over.
                loaded.loaded_table = imm;
                loaded.got_slot = base.got_slot;
                loaded.load_address = vram;
                loaded.load_add_address = base.add_address;
                loaded.loaded_index_register = base.index_register;
                loaded.has_loaded_got_table = true;
            } else if (rs == kRegGp && has_got) {
                // A load relative to gp is taken as a read of a global-offset-table entry. Its
                // offset is kept so that a later addu can treat the register as a table base.
                loaded.got_slot = imm;
                loaded.has_got_slot = true;
            }
            regs[rt] = loaded;
            break;
        }
        case UniqueId::cpu_sw: {
            // Stores through other registers change no register and are not tracked, so only
            // values spilled to the stack can be picked up again by a later lw.
            if (rs != kRegSp) {
                break;
            }
            const auto slot = stack_slot(imm, "sw to stack");
            if (!slot) {
                return false;
            }
            if (stack_states.size() < *slot + 1) {
                stack_states.resize(*slot + 1);
            }
            stack_states[*slot] = regs[rt];
            break;
        }
        case UniqueId::cpu_jr:
            // A jump through ra is the function's return. Jumps through other registers with no
            // table state are passed over without an error.
            if (rs == kRegRa) {
                break;
            }
            if (regs[rs].has_loaded_table) {
                stats.jump_tables.push_back(table_from(regs[rs], vram));
            } else if (regs[rs].has_loaded_got_table) {
                JumpTable table = table_from(regs[rs], vram);
                table.got_slot = regs[rs].got_slot;
                stats.jump_tables.push_back(std::move(table));
            }
            break;
        case UniqueId::cpu_addu: {
            const RegState first = regs[rs];
            const RegState second = regs[rt];
            const RegState* base = nullptr;
            int other = 0;
            // Exactly one operand must be the base; the other is then taken as the index. This
            // test precedes the one for a lui value, so a register loaded from the global offset
            // table wins as base even if the other operand has a high half.
            if (first.has_got_slot != second.has_got_slot) {
                base = first.has_got_slot ? &first : &second;
                other = first.has_got_slot ? rt : rs;
            } else if ((rs == kRegGp || rt == kRegGp) && first.has_loaded_got_table != second.has_loaded_got_table) {
                // Entries of such a table are relative, and adding gp turns the loaded one into an
                // address. The state passes through unchanged so that the jr still finds its
                // table.
                regs[rd] = first.has_loaded_got_table ? first : second;
                break;
            } else if (first.has_hi != second.has_hi) {
                base = first.has_hi ? &first : &second;
                other = first.has_hi ? rt : rs;
            } else {
                copy_move(regs, rd, rs, rt);
                break;
            }
            RegState sum = *base;
            // The address and the index register are noted here because the lw that follows copies
            // them into its result, from which the jr builds the table.
            sum.add_address = vram;
            sum.index_register = static_cast<uint8_t>(other);
            sum.has_index = true;
            regs[rd] = sum;
            break;
        }
        case UniqueId::cpu_or:
        case UniqueId::cpu_daddu:
            copy_move(regs, rd, rs, rt);
            break;
        default:
            // Any other instruction makes its destination unknown. Stale state left there could
            // make a later jr report a table that it does not use.
            if (instruction.modifiesRd()) {
                regs[rd].reset();
            }
            if (instruction.modifiesRt()) {
                regs[rt].reset();
            }
            break;
    }
    return true;
}

bool analyze_function(const Context& context, const Function& function,
                      const std::vector<rabbitizer::InstructionCpu>& instructions, FunctionStats& stats) {
    RegState regs[32];
    std::vector<RegState> stack_states;
    const Section& section = context.sections[function.section_index];
    const bool has_got = section.got_address.has_value();

    for (const rabbitizer::InstructionCpu& instruction : instructions) {
        if (!analyze_instruction(instruction, function, stats, regs, stack_states, has_got)) {
            return false;
        }
    }

    // Tables found through the global offset table get their base from it. An
    // entry outside the binary leaves the table without a base, and so without
    // targets: it fails below like any table whose size cannot be found.
    std::vector<bool> unreadable(stats.jump_tables.size(), false);
    if (has_got) {
        for (size_t i = 0; i < stats.jump_tables.size(); i++) {
            JumpTable& table = stats.jump_tables[i];
            if (!table.got_slot) {
                continue;
            }
            // The entry's address is turned into a binary offset with the function's own distance
            // between rom and vram.
            const auto entry =
                binary_word(context.binary, rom_offset_of(function, *section.got_address + *table.got_slot));
            if (!entry) {
                unreadable[i] = true;
                continue;
            }
            // The address so far is the load's offset, and the entry counts from the section's
            // start: offset 0x120, entry 0x2000 and ram_addr 0x80000000 give 0x80002120.
            table.address += *entry + section.ram_addr;
        }
    }

    // Indices are sorted instead of the tables, so that the unreadable flags can be put in the
    // same order. Tables with equal addresses keep the order of the walk.
    std::vector<size_t> order(stats.jump_tables.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return stats.jump_tables[a].address < stats.jump_tables[b].address; });
    std::vector<JumpTable> sorted;
    std::vector<bool> sorted_unreadable;
    sorted.reserve(order.size());
    for (const size_t i : order) {
        sorted.push_back(std::move(stats.jump_tables[i]));
        sorted_unreadable.push_back(unreadable[i]);
    }
    stats.jump_tables = std::move(sorted);

    // Computed in 64 bits so that the end of a function at the top of the address space does not
    // wrap to a small number.
    const uint64_t function_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    for (size_t i = 0; i < stats.jump_tables.size(); i++) {
        JumpTable& table = stats.jump_tables[i];
        table.rom_offset = rom_offset_of(function, table.address);
        table.section_index = function.section_index;
        // A table ends at the latest where the next begins, since the next one's words are also
        // valid targets and would be taken for its own. Tables at 0x80010000 and 0x80010014 leave
        // the first at most 5 entries.
        const uint64_t end = i + 1 < stats.jump_tables.size() ? stats.jump_tables[i + 1].address : 0xFFFFFFFFu;
        for (uint64_t address = table.address; !sorted_unreadable[i] && address < end; address += 4) {
            // The walk stops at the binary's end as at any word that is no target.
            const auto word = binary_word(context.binary, rom_offset_of(function, static_cast<uint32_t>(address)));
            if (!word) {
                break;
            }
            uint32_t target = *word;
            if (table.got_slot && has_got) {
                // These words count from the global offset table, and negative distances rely on
                // 32-bit wrapping: 0xFFFF9010 with the table at 0x80008000 gives 0x80001010.
                target += *section.got_address;
            }
            // No length is stored with a table, so the first word that points outside the function
            // marks its end.
            if (target < function.vram || target >= function_end) {
                break;
            }
            table.targets.push_back(target);
        }
        if (table.targets.empty()) {
            fmt::print(stdout, "Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.address, table.jump_address);
            return false;
        }
    }
    return true;
}

}  // namespace N64Relux
