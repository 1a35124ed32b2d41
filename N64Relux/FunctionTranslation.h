#pragma once
// The function translation driver: decodes a function's words, collects its
// branch targets as labels, runs the analysis for jump tables and hands the
// instructions to the instruction translator in address order, placing labels,
// the return points of calls ("after_N") and the skips of branch-likely delay
// slots ("skip_N") between them. Generic over the generator type.

#include <fmt/core.h>
#include <fmt/ostream.h>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "N64Relux/Analysis.h"
#include "N64Relux/Context.h"
#include "N64Relux/Generator.h"
#include "N64Relux/InstructionTranslation.h"
#include "rabbitizer/Rabbitizer.h"

namespace N64Relux {

// Translates function function_index of context through generator. True when
// the whole function was emitted and ended by emit_function_end; false after a
// line on standard error, with out's error state reset and the generator's
// output for the function incomplete. static_functions (one list per section)
// receives the addresses of new static functions; mark_reference_relocs lets
// instruction contexts say when a relocation targets a reference symbol.
bool rudareile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& out, std::span<std::vector<uint32_t>> static_functions,
                               bool mark_reference_relocs);

// The C-text prefix of a general register: "ctx->r", or nothing for r0.
std::string_view ctx_gpr_prefix(int reg);

template <typename GeneratorType>
bool rudareile_function_impl(const GeneratorType& generator, const Context& context, size_t function_index,
                             std::ostream& out, std::span<std::vector<uint32_t>> static_functions,
                             bool mark_reference_relocs) {
    if (function_index >= context.functions.size()) {
        fmt::print(stderr, "Function index {} is past the {} functions of the context\n", function_index,
                   context.functions.size());
        return false;
    }
    const Function& function = context.functions[function_index];
    if (function.section_index >= context.sections.size()) {
        fmt::print(stderr, "Function {} lies in section {}, but only {} sections exist\n", function.name,
                   function.section_index, context.sections.size());
        return false;
    }

    // The frame, the trace line, an empty body when skipped, the start's hook text.
    generator.emit_function_start(function.name, function_index);
    if (context.trace_entries) {
        out << "    TRACE_ENTRY()\n";
    }
    if (function.skip_body) {
        generator.emit_function_end();
        return true;
    }
    if (const auto hook = function.text_hooks.find(-1); hook != function.text_hooks.end()) {
        fmt::print(out, "    {}\n", hook->second);
    }

    // Decode, collecting the branch targets inside the function as
    // labels. A target outside it gets no label: placed at the first
    // instruction it would be a wrong jump target, so a goto there stays unbound.
    const uint64_t function_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    const auto inside = [&](uint32_t address) { return address >= function.vram && address < function_end; };
    std::vector<rabbitizer::InstructionCpu> instructions;
    instructions.reserve(function.words.size());
    std::set<uint32_t> labels;
    uint32_t vram = function.vram;
    for (const uint32_t word : function.words) {
        const rabbitizer::InstructionCpu& instruction = instructions.emplace_back(__builtin_bswap32(word), vram);
        if (instruction.isBranch() || instruction.getUniqueId() == rabbitizer::InstrId::UniqueId::cpu_j) {
            const uint32_t target = instruction.getBranchVramGeneric();
            if (inside(target)) {
                labels.insert(target);
            }
        }
        vram += 4;
    }

    // The jump tables: their loads, and their targets as labels.
    FunctionStats stats;
    if (!analyze_function(context, function, instructions, stats)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        out.clear();
        return false;
    }
    std::unordered_set<uint32_t> table_load_addresses;
    for (const JumpTable& table : stats.jump_tables) {
        table_load_addresses.insert(table.load_address);
        labels.insert(table.targets.begin(), table.targets.end());
    }

    // The instructions in address order, with the labels, return points and skips between them.
    const std::vector<Reloc>& relocs = context.sections[function.section_index].relocs;
    bool needs_link_jump = false;
    bool in_likely_delay_slot = false;
    int link_count = 0;
    int likely_count = 0;
    size_t reloc_cursor = 0;
    auto next_label = labels.begin();
    vram = function.vram;
    for (size_t i = 0; i < instructions.size(); i++, vram += 4) {
        const bool had_link = needs_link_jump;
        bool branch_likely = false;
        if (in_likely_delay_slot) {
            generator.emit_goto(fmt::format("skip_{}", likely_count));
        }
        if (next_label != labels.end() && *next_label <= vram) {
            generator.emit_label(fmt::format("L_{:08X}", *next_label));
            ++next_label;
        }
        while (!relocs.empty() && reloc_cursor < relocs.size() - 1 && relocs[reloc_cursor].address < vram) {
            reloc_cursor++;
        }
        if (!process_instruction(generator, context, function, function_index, stats, table_load_addresses, i,
                                 instructions, out, false, had_link, link_count, reloc_cursor, needs_link_jump,
                                 branch_likely, mark_reference_relocs, static_functions)) {
            fmt::print(stderr, "Error in rudareiling {}, clearing output file\n", function.name);
            out.clear();
            return false;
        }
        if (in_likely_delay_slot) {
            out << "    ";
            generator.emit_label(fmt::format("skip_{}", likely_count));
            likely_count++;
        }
        in_likely_delay_slot = branch_likely;
        if (had_link) {
            link_count++;
        }
    }

    generator.emit_function_end();
    return true;
}

}  // namespace N64Relux
