// Base exports and extended base exports offered to mods by name, the base event
// table, and the patch data (patch code sections and the patch binary).

#include <cstdio>

#include "execution/guest/GuestMemory.h"
#include "librelux/src/overlays/OverlayRegistry.h"
#include "librelux/src/overlays/Overlays.h"

extern "C" {
// Answers lookups by name, index, offset and address from tables kept in one shared registry.
// register_patches has to run before register_base_exports, which matches exported addresses
// against the patch sections and would otherwise find none. Lookups by section index go through
// patch_section, so they deal with a null result instead of an index out of range. The section
// table is kept as a pointer and must outlive its use here, while the patch binary is copied. No
// function here takes a lock.
uint64_t num_patch_code_sections = 0;
}

namespace relux::overlays {

using detail::Registries;
using detail::registries;

namespace {

// Returns null both before a table is registered and for an index at or past the count, so callers
// need one check.
const SectionTableEntry* patch_section(uint16_t index) {
    const Registries& reg = registries();
    if (reg.patch_sections == nullptr || index >= num_patch_code_sections) {
        return nullptr;
    }
    return &reg.patch_sections[index];
}

// Turns a null function list into an empty span, so loops over it need no check. It is used for
// the base game's sections too, in get_base_patched_funcs.
std::span<const FuncEntry> patch_functions(const SectionTableEntry& section) {
    if (section.funcs == nullptr) {
        return {};
    }
    return {section.funcs, static_cast<size_t>(section.num_funcs)};
}

}  // namespace

void register_base_export(const std::string& name, NativeFunction func) {
    // emplace keeps the first function registered under a name; a later one with the same name is
    // ignored.
    registries().base_exports.emplace(name, func);
}

void register_ext_base_export(const std::string& name, ExtNativeFunction func) {
    registries().ext_base_exports.emplace(name, func);
}

void register_base_exports(const FunctionExport* table) {
    std::unordered_map<uint32_t, NativeFunction> by_address;
    for (uint64_t i = 0; i < num_patch_code_sections; ++i) {
        const SectionTableEntry& section = registries().patch_sections[i];
        for (const FuncEntry& function : patch_functions(section)) {
            // The key is the function's address in RAM: a section at 0x80800000 with a function at
            // offset 0x40 gives 0x80800040. If two functions share an address, the first one found
            // is kept.
            by_address.emplace(section.ram_addr + function.offset, function.func);
        }
    }
    // The table ends at the entry whose name is null; a null table registers nothing.
    for (const FunctionExport* entry = table; entry != nullptr && entry->name != nullptr; ++entry) {
        auto found = by_address.find(entry->ram_addr);
        if (found == by_address.end()) {
            // Exporting an address that holds no patch function would offer mods a
            // null function; the entry is refused instead.
            std::fprintf(stderr, "Base export %s names no patch function at 0x%08X\n", entry->name, entry->ram_addr);
            continue;
        }
        register_base_export(entry->name, found->second);
    }
}

// Null means that the name is unknown.
NativeFunction get_base_export(const std::string& name) {
    const auto& table = registries().base_exports;
    auto found = table.find(name);
    return found != table.end() ? found->second : nullptr;
}

ExtNativeFunction get_ext_base_export(const std::string& name) {
    const auto& table = registries().ext_base_exports;
    auto found = table.find(name);
    return found != table.end() ? found->second : nullptr;
}

void register_base_events(const char* const* names) {
    auto& events = registries().base_events;
    for (uint64_t position = 0; names != nullptr && names[position] != nullptr; ++position) {
        // An event's index is its position in the list, so the order of the names matters. With
        // one list of distinct names, the indices run from 0 to num_base_events() - 1.
        events.emplace(names[position], position);
    }
}

uint64_t get_base_event_index(const std::string& name) {
    const auto& events = registries().base_events;
    auto found = events.find(name);
    // An unknown name gives the largest 64-bit value, which is no real position.
    return found != events.end() ? found->second : ~uint64_t{0};
}

size_t num_base_events() { return registries().base_events.size(); }

void register_patches(const char* data, size_t length, SectionTableEntry* sections, size_t count) {
    Registries& reg = registries();
    reg.patch_sections = sections;
    // Forcing the count to 0 for a null table lets the loops over the sections run without a null
    // check of their own.
    num_patch_code_sections = sections != nullptr ? count : 0;
    // With null data both ends of the range are null, so the binary becomes empty whatever length
    // says.
    reg.patch_binary.assign(data, data + (data != nullptr ? length : 0));
    reg.patch_vrom_to_section.reserve(count);
    for (size_t i = 0; i < num_patch_code_sections; ++i) {
        // Indices are stored in 16 bits, so the table may hold at most 65536 sections. If two
        // sections share a ROM address, the first keeps it.
        reg.patch_vrom_to_section.emplace(sections[i].rom_addr, static_cast<uint16_t>(i));
    }
}

// Only the low 32 bits of the address are used, so a sign-extended 0xFFFFFFFF80800000 is written
// at 0x80800000.
void read_patch_data(uint8_t* rdram, uint64_t address) {
    const auto& binary = registries().patch_binary;
    if (binary.empty()) {
        return;
    }
    // The address and length come from the patch data; the checked writer refuses
    // a range outside RDRAM instead of writing past the buffer.
    phc::guest::write_bytes(rdram, static_cast<uint32_t>(address), binary.data(), static_cast<uint32_t>(binary.size()));
}

// The span views the registry's own buffer, so it is valid only until register_patches assigns a
// new binary.
std::span<const uint8_t> get_patch_binary() { return registries().patch_binary; }

const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map() {
    return registries().patch_vrom_to_section;
}

uint32_t get_patch_section_ram_addr(uint16_t index) {
    const SectionTableEntry* section = patch_section(index);
    // 0xFFFFFFFF marks a missing section; it is odd, so it cannot be the address of MIPS code.
    return section != nullptr ? section->ram_addr : 0xFFFFFFFFu;
}

uint32_t get_patch_section_rom_addr(uint16_t index) {
    const SectionTableEntry* section = patch_section(index);
    return section != nullptr ? section->rom_addr : 0xFFFFFFFFu;
}

// Here function is a position in the section's list, not a byte offset as in the lookup below.
const FuncEntry* get_patch_function_entry(uint16_t index, size_t function) {
    const SectionTableEntry* section = patch_section(index);
    if (section == nullptr || function >= section->num_funcs || section->funcs == nullptr) {
        return nullptr;
    }
    return &section->funcs[function];
}

bool get_patch_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out) {
    const SectionTableEntry* section = patch_section(index);
    if (section == nullptr || offset >= section->size) {
        return false;
    }
    for (const FuncEntry& function : patch_functions(*section)) {
        // Only the exact start of a function matches: with functions at 0x0 and 0x40, offset 0x44
        // gives false. out is written only on a match.
        if (function.offset == offset) {
            out = function;
            return true;
        }
    }
    return false;
}

std::span<const RelocEntry> get_patch_section_relocs(uint16_t index) {
    const SectionTableEntry* section = patch_section(index);
    if (section == nullptr || section->relocs == nullptr) {
        // An unknown section and a section without relocations both give an empty span.
        return {};
    }
    return {static_cast<const RelocEntry*>(section->relocs), static_cast<size_t>(section->num_relocs)};
}

// Finds the functions that the base and patch tables share. The first pass maps each patch
// function pointer to its section and position; the second walks the base sections and keeps the
// pointers found in that map. If a base entry points to the second function of patch section 3,
// the result maps it to {3, 1}.
std::unordered_map<NativeFunction, BasePatchedFunction> get_base_patched_funcs() {
    std::unordered_map<NativeFunction, BasePatchedFunction> patch_of;
    for (uint64_t i = 0; i < num_patch_code_sections; ++i) {
        const auto functions = patch_functions(registries().patch_sections[i]);
        for (size_t j = 0; j < functions.size(); ++j) {
            patch_of.emplace(functions[j].func, BasePatchedFunction{i, j});
        }
    }
    std::unordered_map<NativeFunction, BasePatchedFunction> result;
    const overlay_section_table_data_t& table = registries().sections;
    for (uint64_t s = 0; table.code_sections != nullptr && s < table.num_code_sections; ++s) {
        for (const FuncEntry& function : patch_functions(table.code_sections[s])) {
            if (auto found = patch_of.find(function.func); found != patch_of.end()) {
                // A function listed in several base sections is recorded once, with the same patch
                // position.
                result.emplace(function.func, found->second);
            }
        }
    }
    return result;
}

}  // namespace relux::overlays
