#pragma once
// Function analysis: one forward walk over a function's decoded instructions
// that follows how registers are built from lui, addiu, addu, lw and moves, and
// so finds the jump tables of compiled switch statements, then reads each
// table's targets from the context's binary. Branches are not followed.

#include <cstdint>
#include <optional>
#include <vector>

#include "N64Relux/Context.h"
#include "rabbitizer/Rabbitizer.h"

namespace N64Relux {

// One recognised indirect jump through a table of code addresses.
struct JumpTable {
    uint32_t address = 0;         // the table's first word
    uint32_t index_register = 0;  // holds the byte offset into the table
    uint32_t rom_offset = 0;      // the table's offset in the context's binary
    uint32_t load_address = 0;    // the lw that reads the entry
    uint32_t add_address = 0;     // the addu that adds the index
    uint32_t jump_address = 0;    // the jr
    uint16_t section_index = 0;
    // For tables reached through the global offset table: the entry that holds
    // the table's base (address then starts as the load's 16-bit offset).
    std::optional<uint32_t> got_slot;
    std::vector<uint32_t> targets;  // in table order, all inside the function
    bool operator==(const JumpTable&) const = default;
};

struct FunctionStats {
    std::vector<JumpTable> jump_tables;  // by address after analysis
};

// What the walk knows of one register or stack word.
struct RegState {
    uint32_t hi_value = 0;       // lui immediate << 16
    int32_t lo_value = 0;        // sign-extended addiu immediate
    uint32_t add_address = 0;    // the addu that added an index register to a table base
    uint8_t index_register = 0;  // the register that addu added
    uint32_t got_slot = 0;       // offset of the global-offset-table entry this was loaded from
    bool has_hi = false;
    bool has_lo = false;
    bool has_index = false;
    bool has_got_slot = false;
    uint32_t load_address = 0;      // the lw that loaded a table entry
    uint32_t load_add_address = 0;  // the add_address of that lw's base
    uint32_t loaded_table = 0;      // the table address computed for that lw
    uint8_t loaded_index_register = 0;
    bool has_loaded_table = false;
    bool has_loaded_got_table = false;

    void reset() { *this = RegState{}; }
};

// Runs the walk over instructions (the function's words decoded at their
// addresses) and fills stats.jump_tables. False, after a line on standard error
// or standard output, when a stack access cannot be followed or a table has no
// targets; stats may then hold partial results.
bool analyze_function(const Context& context, const Function& function,
                      const std::vector<rabbitizer::InstructionCpu>& instructions, FunctionStats& stats);

// One step of the walk: updates reg_states (32 entries) and stack_states for the
// instruction and may append a table to stats. has_got: the function's section
// has a global offset table.
bool analyze_instruction(const rabbitizer::InstructionCpu& instruction, const Function& function, FunctionStats& stats,
                         RegState* reg_states, std::vector<RegState>& stack_states, bool has_got);

}  // namespace N64Relux
