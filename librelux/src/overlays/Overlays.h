#pragma once
// The runtime's record of the game's code sections: which section is loaded at
// which guest address, the lookup from a guest function address to its native
// entry (get_function), the section tables offered to mods, the base exports,
// events and patch data, and the savestate form of the loaded state. Registries
// take no lock: they change only before the game's entry runs or while
// quiescence holds the game frozen, and are only read while it runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "execution/abi/ModuleAbi.h"

extern "C" {

// Current RAM address of every section by section number (num_sections
// entries); allocated zero-filled by init_overlays, null before.
extern int32_t* section_addresses;
// Number of registered patch code sections.
extern uint64_t num_patch_code_sections;

// The native entry loaded at a guest address. An address without one prints
// "Failed to find function at 0x%08X" and ends the process with status 1.
PhcEntryFunction get_function(int32_t ram);

// Loads every code section whose ROM range lies inside [rom, rom + size), each at
// ram plus its distance from rom.
void load_overlays(uint32_t rom, int32_t ram, uint32_t size);
// Unloads every loaded section inside [ram, ram + size); a range that cuts a
// loaded section ends the process with status 1.
void unload_overlays(uint32_t ram, uint32_t size);
// By overlay id; an id that names no section is refused with a message.
void load_overlay_by_id(uint32_t id, int32_t ram);
void unload_overlay_by_id(uint32_t id);

}  // extern "C"

namespace relux::overlays {

using NativeFunction = PhcEntryFunction;
using ExtNativeFunction = void (*)(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);

// One relocation record of a code section. This game's sections carry none; the
// mod manager is the only reader.
struct RelocEntry {
    uint32_t offset;                 // of the relocated instruction in its section
    uint32_t target_section_offset;  // of the target in its section
    uint16_t target_section;         // code-section index of the target
    uint8_t type;                    // MIPS relocation type
    uint8_t padding;
};

struct LoadedSection {
    int32_t load_addr;
    uint64_t code_section_index;
};

// Savestate form of the loaded state.
struct OverlayState {
    std::vector<uint64_t> loaded_entries;  // load address << 32 | code-section index
    std::vector<int32_t> section_addresses;
};

struct ManualPatchSymbol {
    uint32_t ram_addr;
    NativeFunction func;  // null ends a table
};

struct FunctionExport {
    const char* name;  // null ends a table
    uint32_t ram_addr;
};

struct BasePatchedFunction {
    uint64_t patch_section_index;
    uint64_t patch_function_index;
};

// Where the fatal conditions of this component end the process. The OS layer
// installs its message box and quick exit; the defaults print on standard error
// and end the process with the given status.
struct ErrorHooks {
    void (*message_box)(const char* text) = nullptr;
    void (*quick_exit)(const char* file, int line, const char* function, int status) = nullptr;
};
void set_error_hooks(const ErrorHooks& hooks);

// register_overlays (execution/abi/ModuleAbi.h) stores the module's two records.
// Builds the registries from the registered table: sorts it by ROM address,
// allocates section_addresses, fills the ROM-to-section map, enters the patch
// functions.
void init_overlays();
// Loads one code section at ram; an index outside the table is refused.
void load_overlay(size_t code_section_index, int32_t ram);
// The native entry loaded at a guest address, or null when there is none
// (get_function's lookup without its exit; for callers that can drop the call).
NativeFunction find_function(int32_t ram);
// Enters or replaces one function in the lookup (mod code).
void add_loaded_function(int32_t ram, NativeFunction func);

const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map();
// ram_addr of a code section; all bits set for an index outside the table.
uint32_t get_section_ram_addr(uint16_t index);
std::span<const RelocEntry> get_section_relocs(uint16_t index);
bool get_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out);
NativeFunction get_func_by_section_index_function_offset(uint16_t index, uint32_t offset);
NativeFunction get_func_by_section_rom_function_vram(uint32_t rom, uint32_t vram);

void register_manual_patch_symbols(const ManualPatchSymbol* table);
bool is_manual_patch_symbol(uint32_t ram);

OverlayState export_overlay_state();
// False (and nothing changed) when the state's shape does not fit this build.
bool import_overlay_state(const OverlayState& state);

// The loaded sections in load order, for diagnostics and tests.
const std::vector<LoadedSection>& loaded_sections();
// Number of entries of the loaded-function map.
size_t loaded_function_count();

// Base exports, events and patches offered to mods.
void register_base_export(const std::string& name, NativeFunction func);
void register_ext_base_export(const std::string& name, ExtNativeFunction func);
void register_base_exports(const FunctionExport* table);
NativeFunction get_base_export(const std::string& name);
ExtNativeFunction get_ext_base_export(const std::string& name);

void register_base_events(const char* const* names);
uint64_t get_base_event_index(const std::string& name);
size_t num_base_events();

void register_patches(const char* data, size_t length, SectionTableEntry* sections, size_t count);
void read_patch_data(uint8_t* rdram, uint64_t address);
std::span<const uint8_t> get_patch_binary();
const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map();
uint32_t get_patch_section_ram_addr(uint16_t index);
uint32_t get_patch_section_rom_addr(uint16_t index);
const FuncEntry* get_patch_function_entry(uint16_t index, size_t function);
bool get_patch_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out);
std::span<const RelocEntry> get_patch_section_relocs(uint16_t index);
std::unordered_map<NativeFunction, BasePatchedFunction> get_base_patched_funcs();

// Empties every registry of this component (tests and tools only).
void reset_for_tests();

}  // namespace relux::overlays
