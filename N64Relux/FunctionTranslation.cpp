// The driver's entry for any generator, the call-target resolution, and the
// instances of the translation templates for the abstract generator.

#include "N64Relux/FunctionTranslation.h"

namespace N64Relux {

// The parameter list has to match the template's declaration exactly, so a signature change there
// must be repeated here.
template bool process_instruction<Generator>(const Generator&, const Context&, const Function&, size_t,
                                             const FunctionStats&, const std::unordered_set<uint32_t>&, size_t,
                                             const std::vector<rabbitizer::InstructionCpu>&, std::ostream&, bool, bool,
                                             int, size_t, bool&, bool&, bool, std::span<std::vector<uint32_t>>,
                                             unsigned);
template bool rudareile_function_impl<Generator>(const Generator&, const Context&, size_t, std::ostream&,
                                                 std::span<std::vector<uint32_t>>, bool);

bool rudareile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& out, std::span<std::vector<uint32_t>> static_functions,
                               bool mark_reference_relocs) {
    return rudareile_function_impl(generator, context, function_index, out, static_functions, mark_reference_relocs);
}

// With the number appended, register 4 reads "ctx->r4" and register 0 the plain constant 0, the
// value r0 has.
std::string_view ctx_gpr_prefix(int reg) { return reg != 0 ? "ctx->r" : ""; }

// function_index is written only when the result is Found.
JalTargetKind resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& function_index) {
    if (context.lookup_all_calls) {
        return JalTargetKind::ByLookup;
    }
    // A section number that names no section of the job (a game section's) has
    // no address range here.
    bool in_section = false;
    if (section_index < context.sections.size()) {
        const Section& section = context.sections[section_index];
        // The end is computed in 64 bits: a section at 0xFFFFF000 of size 0x1000 ends at 2^32,
        // which would wrap to 0 in 32 bits.
        in_section = target >= section.ram_addr && uint64_t{target} < uint64_t{section.ram_addr} + section.size;
    }

    const auto entry = context.functions_at_address.find(target);
    if (entry == context.functions_at_address.end()) {
        return in_section ? JalTargetKind::NewStatic : JalTargetKind::NotFound;
    }
    // Scratch storage reused between calls on the same thread.
    thread_local std::vector<size_t> candidates;
    // The list still holds what the previous call on this thread left in it.
    candidates.clear();
    bool exact_match = false;
    for (const size_t index : entry->second) {
        if (index >= context.functions.size()) {
            continue;
        }
        const Function& candidate = context.functions[index];
        // A function without words is no call target, except where the top byte of its address is
        // 0x8F.
        if (candidate.words.empty() && (candidate.vram >> 24) != 0x8F) {
            continue;
        }
        if (candidate.section_index == section_index) {
            // A function of the calling section outranks whatever was collected so far, so the
            // list shrinks to it and the search ends.
            candidates.clear();
            candidates.push_back(index);
            exact_match = true;
            break;
        }
        // From other sections only fixed ones count, because a relocatable section may be loaded
        // away from its link address.
        if (candidate.section_index < context.sections.size() &&
            !context.sections[candidate.section_index].relocatable) {
            candidates.push_back(index);
        }
    }
    if (in_section) {
        if (exact_match) {
            function_index = candidates.front();
            return JalTargetKind::Found;
        }
        // Inside the section's own range a match from another section is ignored, even if it is
        // the sole one.
        return JalTargetKind::NewStatic;
    }
    if (candidates.empty()) {
        return JalTargetKind::NotFound;
    }
    if (candidates.size() == 1) {
        function_index = candidates.front();
        return JalTargetKind::Found;
    }
    // Several fixed sections have a function at this address, so which one is meant is known only
    // at run time.
    return JalTargetKind::ByLookup;
}

}  // namespace N64Relux
