// Game functions hooked by mods but replaced by none are translated again
// from their MIPS code (the game's ROM image, or the runtime's patch binary
// for functions the runtime itself replaced), with the hook runner called at
// their entry and returns, and their host entries patched to the new code.
// The patches are remembered so that an unload restores them.

#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/LiveGenerator.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/runtime/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace relux::mods {

// One section that holds at least one hooked function. Its functions and relocs are slices of the
// flat arrays in RegeneratedList: each slice starts at first_function or first_reloc and ends
// where the next section's begins, or at the end of the array for the last section. New functions
// and relocs therefore belong to the section added last.
struct RegeneratedSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint16_t section_index = 0;
    std::size_t first_function = 0;
    std::size_t first_reloc = 0;
    bool relocatable = false;
};

// A reloc copied from the section's table. Its offset counts from the start of the section;
// context_from_regenerated_list adds the section's RAM address to it.
struct RegeneratedReloc {
    uint32_t offset = 0;
    uint32_t target_section = 0;
    uint32_t target_offset = 0;
    uint32_t type = 0;
};

// A hook on a game function that the runtime has replaced. The first pass sets it aside with its
// slot, and regenerate_with_hooks then aims it at the replacement in the patch binary.
struct BasePatchedHook {
    relux::overlays::BasePatchedFunction function;
    HookDefinition hook;
    std::size_t slot = 0;
};

// The result of one pass. functions and function_ptrs are parallel: the host entry at an index is
// patched to the new code of the function at that index, so both must grow together.
struct RegeneratedList {
    std::vector<RegeneratedSection> sections;
    std::vector<uint64_t> functions;  // offset | size << 32
    std::vector<RegeneratedReloc> relocs;
    std::vector<HostFunction> function_ptrs;
    // Both maps go from an index in functions to the hook's slot, so a function can have one entry
    // hook and one return hook.
    std::unordered_map<std::size_t, std::size_t> entry_hooks;
    std::unordered_map<std::size_t, std::size_t> return_hooks;
    std::vector<BasePatchedHook> base_patched_hooks;
};

namespace {

// The section tables a pass reads: the game's or the runtime's patch sections.
struct SectionSource {
    uint32_t (*ram_addr)(uint16_t index);
    std::span<const relux::overlays::RelocEntry> (*relocs)(uint16_t index);
    bool (*entry)(uint16_t index, uint32_t offset, FuncEntry& out);
};

std::string hook_error(CodeModLoadError error, const HookDefinition& hook) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", unsigned(hook.section_rom),
                  unsigned(hook.function_vram));
    return error_to_string(error) + ":" + text;
}

// Collects the functions, relocs and hook slots for one pass. Hooks must arrive grouped by
// section, and within a section in ascending function order, because a section or function is
// compared only with the one just before it. The first bad hook ends the pass with a single error
// and leaves the list partly filled; an empty result means success.
std::vector<ModLoadErrorDetails> build_regen_list(
    const std::vector<std::pair<HookDefinition, std::size_t>>& hooks,
    const std::unordered_map<uint32_t, uint16_t>& section_map, const SectionSource& source,
    const std::unordered_map<HostFunction, relux::overlays::BasePatchedFunction>* base_patched, RegeneratedList& list) {
    const auto fail = [](CodeModLoadError error, const HookDefinition& hook) {
        return std::vector<ModLoadErrorDetails>{{"", ModLoadError::FailedToLoadCode, hook_error(error, hook)}};
    };
    bool have_section = false;
    bool have_function = false;
    uint32_t current_vram = 0;
    std::size_t cursor = 0;
    std::span<const relux::overlays::RelocEntry> section_relocs;
    const relux::overlays::BasePatchedFunction* patched = nullptr;
    for (const auto& [hook, slot] : hooks) {
        if (!have_section || hook.section_rom != list.sections.back().rom_addr) {
            const auto found = section_map.find(hook.section_rom);
            if (found == section_map.end())
                return fail(CodeModLoadError::InvalidHook, hook);
            RegeneratedSection section;
            section.rom_addr = hook.section_rom;
            section.ram_addr = source.ram_addr(found->second);
            section.section_index = found->second;
            section.first_function = list.functions.size();
            section.first_reloc = list.relocs.size();
            section_relocs = source.relocs(found->second);
            // A section counts as relocatable exactly when its table has relocs.
            section.relocatable = !section_relocs.empty();
            list.sections.push_back(section);
            have_section = true;
            // Sections can share RAM addresses, so an equal function address in a new section must
            // still be looked up. The cursor indexes the relocs of the current section and
            // restarts with it.
            have_function = false;
            cursor = 0;
        }
        const RegeneratedSection& section = list.sections.back();
        if (!have_function || hook.function_vram != current_vram) {
            FuncEntry entry{};
            // The lookup takes an offset within the section: address 0x80100400 in a section at
            // 0x80100000 gives 0x400. An address below the section wraps to a very large unsigned
            // offset.
            const uint32_t offset = hook.function_vram - section.ram_addr;
            if (!source.entry(section.section_index, offset, entry))
                return fail(CodeModLoadError::InvalidHook, hook);
            if (entry.code_size == 0)
                return fail(CodeModLoadError::CannotBeHooked, hook);
            patched = nullptr;
            // Only the first pass has this map. In the second pass it is null, so each function
            // found goes straight into the list.
            if (base_patched != nullptr)
                if (const auto found = base_patched->find(entry.func); found != base_patched->end())
                    patched = &found->second;
            if (patched == nullptr) {
                // Offset 0x400 with size 0x80 is stored as 0x0000008000000400. The offset is
                // widened before the two are joined, so the size in the upper half is kept.
                list.functions.push_back(uint64_t{entry.offset} | (uint64_t{entry.code_size} << 32));
                list.function_ptrs.push_back(entry.func);
            }
            // The cursor only moves forward, so this needs relocs sorted by offset and functions
            // in ascending order. It skips relocs before the function, then takes those in the
            // half-open range from its offset to its offset plus size. With offset 0x400 and size
            // 0x80, a reloc at 0x47C is taken and one at 0x480 is left for a later function.
            while (cursor < section_relocs.size() && section_relocs[cursor].offset < entry.offset)
                ++cursor;
            while (cursor < section_relocs.size() && section_relocs[cursor].offset < entry.offset + entry.code_size) {
                const relux::overlays::RelocEntry& reloc = section_relocs[cursor++];
                list.relocs.push_back({reloc.offset, reloc.target_section, reloc.target_section_offset, reloc.type});
            }
            current_vram = hook.function_vram;
            have_function = true;
        }
        // The hooks of one function are adjacent, so the last element of functions is the one this
        // hook belongs to. An entry and a return hook on the third listed function both use key 2,
        // each in its own map; a second hook of the same kind would overwrite the slot.
        if (patched != nullptr)
            list.base_patched_hooks.push_back({*patched, hook, slot});
        else
            (hook.at_return ? list.return_hooks : list.entry_hooks)[list.functions.size() - 1] = slot;
    }
    return {};
}

// Builds the translator's input from the list. Functions are added in list order across all
// sections, so a function's index in the context equals its index in list.functions. The hook maps
// and function_ptrs rely on that.
N64Relux::Context context_from_regenerated_list(const RegeneratedList& list, std::span<const uint8_t> code) {
    N64Relux::Context context;
    context.binary.assign(code.begin(), code.end());
    context.section_functions.resize(list.sections.size());
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const RegeneratedSection& regenerated = list.sections[i];
        N64Relux::Section section;
        section.rom_addr = regenerated.rom_addr;
        section.ram_addr = regenerated.ram_addr;
        section.name = "patch_section_" + std::to_string(i);
        section.bss_section_index = 0;
        section.executable = true;
        section.relocatable = regenerated.relocatable;
        // With sections starting at functions 0 and 2 and five functions in all, the first section
        // gets 0 and 1 and the last gets 2 to 4.
        const std::size_t function_end =
            i + 1 < list.sections.size() ? list.sections[i + 1].first_function : list.functions.size();
        for (std::size_t u = regenerated.first_function; u < function_end; ++u) {
            const uint32_t offset = uint32_t(list.functions[u]);
            const uint32_t size = uint32_t(list.functions[u] >> 32);
            N64Relux::Function function;
            function.vram = regenerated.ram_addr + offset;
            function.rom = regenerated.rom_addr + offset;
            function.name = "patch_function_" + std::to_string(u);
            // This is the position in the new context, not the source's section index, which
            // apply_regenlist passes on separately.
            function.section_index = uint16_t(i);
            // Words past the end of the code bytes leave the function short;
            // the translation then fails rather than reading outside them.
            for (uint32_t w = 0; w < size / 4 && uint64_t{function.rom} + 4 * (w + 1) <= code.size(); ++w) {
                // The copy keeps the bytes in the order of the code image and needs no alignment
                // of the source.
                uint32_t word = 0;
                std::memcpy(&word, code.data() + function.rom + 4 * w, 4);
                function.words.push_back(word);
            }
            // The current size is the index this function is about to get, so both tables must be
            // filled before it is appended.
            context.section_functions[i].push_back(context.functions.size());
            context.functions_at_address[function.vram].push_back(context.functions.size());
            context.functions.push_back(std::move(function));
        }
        const std::size_t reloc_end =
            i + 1 < list.sections.size() ? list.sections[i + 1].first_reloc : list.relocs.size();
        for (std::size_t r = regenerated.first_reloc; r < reloc_end; ++r) {
            const RegeneratedReloc& reloc = list.relocs[r];
            N64Relux::Reloc out;
            out.address = regenerated.ram_addr + reloc.offset;
            out.target_offset = reloc.target_offset;
            out.target_section = uint16_t(reloc.target_section);
            // For target section 0xFFFC the target offset also serves as the symbol index; other
            // targets get 0.
            out.symbol_index = reloc.target_section == 0xFFFC ? reloc.target_offset : 0;
            out.type = uint8_t(reloc.type);
            // The target section keeps the source table's numbering, while the sections of this
            // context are renumbered from 0, so the target must not be looked up among them.
            out.is_reference = true;
            section.relocs.push_back(out);
        }
        context.sections.push_back(std::move(section));
    }
    return context;
}

HostFunction lookup_function(int32_t address) { return ::get_function(address); }

}  // namespace

// Translates the list and redirects each listed host function to its new code, returning null when
// a step fails. It moves the hook maps out of the list, so a list can be applied only once. Code
// and references are made ready before the first host entry is touched.
std::unique_ptr<LiveRudareilerCodeHandle> ModContext::apply_regenlist(RegeneratedList& list,
                                                                      std::span<const uint8_t> code) {
    N64Relux::Context context = context_from_regenerated_list(list, code);
    context.relocatable_references = true;
    // A call may lead to a function that was not hooked and so is not in this context; its target
    // is found through inputs.get_function.
    context.lookup_all_calls = true;
    ModCodeHandleInputs inputs;
    inputs.relux_trigger_event = relux_trigger_event;
    inputs.get_function = lookup_function;
    inputs.cop0_status_write = ::cop0_status_write;
    inputs.cop0_status_read = ::cop0_status_read;
    inputs.switch_error = ::switch_error;
    inputs.do_break = ::do_break;
    inputs.reference_section_addresses = ::section_addresses;
    inputs.unit_name = "the game functions regenerated with hooks";
    // Position i holds the source's section index for section i of the context.
    std::vector<std::size_t> indices;
    for (const RegeneratedSection& section : list.sections)
        indices.push_back(section.section_index);
    auto handle = std::make_unique<LiveRudareilerCodeHandle>(context, inputs, std::move(list.entry_hooks),
                                                             std::move(list.return_hooks), std::move(indices), true);
    if (!handle->good())
        return nullptr;
    std::string param;
    if (handle->populate_reference_symbols(context, param) != CodeModLoadError::Good)
        return nullptr;
    for (std::size_t i = 0; i < list.function_ptrs.size(); ++i) {
        void* target = reinterpret_cast<void*>(list.function_ptrs[i]);
        // The original bytes must be saved before patch_func overwrites them. The record is added
        // only once the patch has succeeded, so it describes a real change.
        PatchData saved = save_patch_data(target, "");
        if (!patch_func(target, std::get<HostFunction>(handle->get_function_handle(i))))
            return nullptr;
        regenerated_patches.emplace_back(target, std::move(saved));
    }
    return handle;
}

// Runs up to two passes: one over the game's ROM, then one over the patch binary for hooks whose
// target the runtime has replaced. Hooks must be ordered as build_regen_list requires. An empty
// result means success.
std::vector<ModLoadErrorDetails> ModContext::regenerate_with_hooks(
    const std::vector<std::pair<HookDefinition, std::size_t>>& hooks,
    const std::unordered_map<uint32_t, uint16_t>& section_map,
    const std::unordered_map<HostFunction, relux::overlays::BasePatchedFunction>& base_patched,
    std::span<const uint8_t> rom) {
    const std::vector<ModLoadErrorDetails> internal{
        {"", ModLoadError::FailedToLoadCode, error_to_string(CodeModLoadError::InternalError)}};
    const SectionSource game{relux::overlays::get_section_ram_addr, relux::overlays::get_section_relocs,
                             relux::overlays::get_func_entry_by_section_index_function_offset};
    RegeneratedList list;
    if (std::vector<ModLoadErrorDetails> errors = build_regen_list(hooks, section_map, game, &base_patched, list);
        !errors.empty())
        return errors;
    std::vector<BasePatchedHook> base_patched_hooks = list.base_patched_hooks;
    // When every hook landed on a replaced function, the ROM pass has nothing to translate.
    if (!list.functions.empty()) {
        regenerated_code_handle = apply_regenlist(list, rom);
        if (!regenerated_code_handle)
            return internal;
    }
    if (base_patched_hooks.empty())
        return {};

    std::vector<std::pair<HookDefinition, std::size_t>> patch_hooks;
    for (const BasePatchedHook& hooked : base_patched_hooks) {
        const auto section = uint16_t(hooked.function.patch_section_index);
        const FuncEntry* entry =
            relux::overlays::get_patch_function_entry(section, hooked.function.patch_function_index);
        if (entry == nullptr)
            return internal;
        // The section and address become those of the replacement, while the hook's kind and slot
        // stay, so the same slot runs from the new place.
        patch_hooks.push_back(
            {{relux::overlays::get_patch_section_rom_addr(section),
              relux::overlays::get_patch_section_ram_addr(section) + entry->offset, hooked.hook.at_return},
             hooked.slot});
    }
    // The order of the game functions says nothing about the order of their replacements, and
    // build_regen_list needs its hooks grouped and ascending. The order of an entry and a return
    // hook on one function does not matter, since they go into different maps.
    std::sort(patch_hooks.begin(), patch_hooks.end(), [](const auto& a, const auto& b) {
        return a.first.section_rom != b.first.section_rom ? a.first.section_rom < b.first.section_rom
                                                          : a.first.function_vram < b.first.function_vram;
    });
    const std::unordered_map<uint32_t, uint16_t> patch_map = relux::overlays::get_patch_vrom_to_section_map();
    const SectionSource patch{relux::overlays::get_patch_section_ram_addr, relux::overlays::get_patch_section_relocs,
                              relux::overlays::get_patch_func_entry_by_section_index_function_offset};
    RegeneratedList list2;
    if (std::vector<ModLoadErrorDetails> errors = build_regen_list(patch_hooks, patch_map, patch, nullptr, list2);
        !errors.empty())
        return errors;
    // This list cannot be empty: there is at least one hook, and without a base_patched map each
    // hooked function is added.
    regenerated_patch_code_handle = apply_regenlist(list2, relux::overlays::get_patch_binary());
    if (!regenerated_patch_code_handle) {
        regenerated_code_handle.reset();
        return internal;
    }
    return {};
}

}  // namespace relux::mods
