#pragma once
// One translation job: the sections, relocations and functions of a mod (or of
// game functions regenerated with hooks), the symbols it may refer to, and what
// it declares to the mod manager: dependencies, imports, dependency events,
// replacements, exports, callbacks, provided events and hooks. A context is
// filled by the symbol-file reader or by its owner and only read by the translator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace N64Relux {

// Target sections with a meaning of their own: an event of this job (the symbol
// index indexes event_symbols), an import (import_symbols), an absolute symbol.
inline constexpr uint16_t section_event = 0xFFFC;
inline constexpr uint16_t section_import = 0xFFFD;
inline constexpr uint16_t section_absolute = 0xFFFE;
inline constexpr uint16_t section_none = 0xFFFF;

// MIPS ELF relocation types the translator knows by number.
inline constexpr uint8_t reloc_mips_none = 0;
inline constexpr uint8_t reloc_mips_32 = 2;
inline constexpr uint8_t reloc_mips_26 = 4;
inline constexpr uint8_t reloc_mips_hi16 = 5;
inline constexpr uint8_t reloc_mips_lo16 = 6;

struct Reloc {
    uint32_t address = 0;        // N64 address of the relocated instruction
    uint32_t target_offset = 0;  // offset of the target within its section
    uint32_t symbol_index = 0;   // for event and import targets
    uint16_t target_section = 0;
    uint8_t type = 0;           // MIPS ELF relocation number
    bool is_reference = false;  // the target lies outside this job's own sections
    bool operator==(const Reloc&) const = default;
};

struct Section {
    uint32_t rom_addr = 0;  // offset of the section's bytes in the binary
    uint32_t ram_addr = 0;  // N64 address the section was linked at
    uint32_t size = 0;
    uint32_t bss_size = 0;  // zero fill after the section in memory
    std::vector<uint32_t> function_addrs;
    std::vector<Reloc> relocs;  // in address order, as the symbol file lists them
    std::string name;
    uint16_t bss_section_index = section_none;
    bool executable = false;
    bool relocatable = false;
    bool has_mips32_relocs = false;
    bool fixed_address = false;  // used at its own N64 address, not copied into the mod's memory
    bool globally_loaded = false;
    std::optional<uint32_t> got_address;  // the section's global offset table, for position-independent code
    bool operator==(const Section&) const = default;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;  // offset of the first instruction in the binary
    // The instruction words as four-byte groups copied unchanged from the binary:
    // each holds the big-endian bytes, so the translator swaps them before decoding.
    std::vector<uint32_t> words;
    std::string name;
    uint16_t section_index = 0;
    bool ignored = false;
    bool reimplemented = false;
    bool skip_body = false;  // translated as an empty body
    // Lines the C text generator writes before an instruction (by index; -1: the start).
    std::unordered_map<int32_t, std::string> text_hooks;
    bool operator==(const Function&) const = default;
};

struct ReferenceSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    bool relocatable = false;
    bool operator==(const ReferenceSection&) const = default;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
    bool operator==(const ReferenceSymbol&) const = default;
};

struct ImportSymbol {
    ReferenceSymbol base;  // section section_import, offset 0, a function
    size_t dependency_index = 0;
    bool operator==(const ImportSymbol&) const = default;
};

struct EventSymbol {
    ReferenceSymbol base;  // section section_event, offset 0, a function
    bool operator==(const EventSymbol&) const = default;
};

struct SymbolReference {
    uint16_t section_index = 0;
    size_t symbol_index = 0;
    bool operator==(const SymbolReference&) const = default;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
    bool operator==(const DependencyEvent&) const = default;
};

struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t game_section_vrom = 0;
    uint32_t game_vram = 0;
    uint32_t flags = 0;  // bit 0: force
    bool operator==(const FunctionReplacement&) const = default;
};

struct FunctionHook {
    uint32_t func_index = 0;
    uint32_t game_section_vrom = 0;
    uint32_t game_vram = 0;
    uint32_t flags = 0;  // bit 0: runs when the hooked function returns
    bool operator==(const FunctionHook&) const = default;
};

struct EventCallbackBinding {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
    bool operator==(const EventCallbackBinding&) const = default;
};

class Context {
public:
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolReference> reference_symbols_by_name;
    bool relocatable_references = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_at_address;
    std::unordered_map<uint16_t, uint16_t> section_remap;
    std::vector<uint8_t> binary;
    bool trust_reference_offsets = true;
    bool lookup_all_calls = false;
    std::unordered_map<std::string, size_t> function_index_by_name;
    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<size_t> exported_funcs;
    std::vector<EventCallbackBinding> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    bool trace_entries = false;

    Context() = default;
    // Moving hands everything over and leaves the source a default context.
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    bool operator==(const Context&) const = default;

    // Records an import of the named function from a dependency (the caller
    // guarantees the index is below the number of dependencies); a name already
    // imported from it is remapped to the new import.
    void add_import_symbol(const std::string& name, size_t dependency_index);
    // The index of the named event of a dependency, added when new; false (and
    // nothing changed) when the dependency does not exist.
    bool add_dependency_event(const std::string& name, size_t dependency_index, size_t& dependency_event_index);
    bool add_callback(size_t dependency_event_index, size_t function_index);
    // Adds an event this job provides; the name maps to the latest event of that name.
    void add_event_symbol(const std::string& name);
};

}  // namespace N64Relux
