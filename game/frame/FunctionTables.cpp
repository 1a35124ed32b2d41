// The tables that make every game function findable by N64 address: one
// FuncEntry per listed game function of each section (GameFunctionTables.h,
// generated from the folders' lists), the ROM table bindings and the engine
// routines of the main section, the code-section table and the overlay table,
// handed to the runtime by module_register_overlays. The generator has already
// refused a list in which two of these share an address.

#include <algorithm>
#include <vector>

#include "GameFunctionTables.h"
#include "game/frame/FrameInternal.h"
#include "game/frame/FunctionSpec.h"

// The engine exports every routine the tables hold, so the references are
// strong: a module opened by an engine that lacks one fails to load, naming the
// routine, instead of carrying a table row without code.
extern "C" {
#define PHC_ROUTINE_ADDRESS(name, address) void name##_relux(uint8_t* rdram, relux_context* ctx);
#include "game/frame/RoutineAddresses.def"
#undef PHC_ROUTINE_ADDRESS
}

namespace game::detail {

namespace {

// Addresses of the game's own data tables bound to our functions at build time
// (RomBindings.inc, from the ROM the module is built for).
struct RomAlias {
    PhcEntryFunction func;
    uint32_t address;
};
const RomAlias kRomAliases[] = {
#if __has_include("RomBindings.inc")
#define PHC_ROM_ALIAS(function, address) {&::function, address},
#include "RomBindings.inc"
#undef PHC_ROM_ALIAS
#endif
    {nullptr, 0},  // keeps the array non-empty
};

// The engine routines the lookup tables hold, at the N64 address of the SDK
// routine each replaces in this ROM.
const RomAlias kRoutineRows[] = {
#define PHC_ROUTINE_ADDRESS(name, address) {&name##_relux, address},
#include "game/frame/RoutineAddresses.def"
#undef PHC_ROUTINE_ADDRESS
};

std::vector<FuncEntry> startup_rows() { return std::vector<FuncEntry>(kStartupRows, kStartupRows + kStartupRowCount); }

std::vector<FuncEntry> main_rows() {
    std::vector<FuncEntry> entries(kMainRows, kMainRows + kMainRowCount);
    for (size_t i = 0; i + 1 < std::size(kRomAliases); ++i) {
        entries.push_back({kRomAliases[i].func, kRomAliases[i].address - kMainVram, 0});
    }
    for (const RomAlias& routine : kRoutineRows) {
        entries.push_back({routine.func, routine.address - kMainVram, 0});
    }
    return entries;
}

// Writable: the runtime sorts the section table in place.
std::vector<FuncEntry> section_3_entry_funcs = startup_rows();
std::vector<FuncEntry> section_5_main_funcs = main_rows();

SectionTableEntry section_table[] = {
    {kStartupRom, kStartupVram, kStartupSize, 0, section_3_entry_funcs.data(), section_3_entry_funcs.size(), nullptr, 0,
     3},
    {kMainRom, kMainVram, kMainSize, 0, section_5_main_funcs.data(), section_5_main_funcs.size(), nullptr, 0, 5},
};

int32_t overlay_sections_by_index[] = {-1};

}  // namespace

std::span<const FuncEntry> startup_section_functions() { return section_3_entry_funcs; }
std::span<const FuncEntry> main_section_functions() { return section_5_main_funcs; }

}  // namespace game::detail

namespace game {

void module_register_overlays() {
    const relux::overlays::overlay_section_table_data_t sections{detail::section_table,
                                                                 std::size(detail::section_table), kSectionCount};
    const relux::overlays::overlays_by_index_t overlays{detail::overlay_sections_by_index,
                                                        std::size(detail::overlay_sections_by_index)};
    relux::overlays::register_overlays(sections, overlays);
}

}  // namespace game
