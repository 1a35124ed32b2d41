// The tables that make every game function findable by N64 address: one
// FuncEntry per listed game function of each section (from the folders'
// Functions.def), the engine routines of the main section, the code-section
// table and the overlay table, handed to the runtime by module_register_overlays.

#include <utility>

#include "game/frame/FrameInternal.h"
#include "game/frame/GameFunctionIds.h"

// The engine exports every one of these, so the references are strong: a module
// opened by an engine that lacks one fails to load, naming the routine, instead
// of carrying a table row without code.
extern "C" {
#define PHC_ENGINE_ROUTINE(address, routine) void routine(uint8_t* rdram, relux_context* ctx);
#include "game/frame/EngineRoutines.def"
#undef PHC_ENGINE_ROUTINE
}

namespace game::detail {

namespace {

using FolderIndices = std::make_integer_sequence<uint32_t, kFolderCount>;

template <uint32_t... I>
constexpr size_t count_rows(std::integer_sequence<uint32_t, I...>) {
    return (FolderTable<I>::count + ... + 0);
}

inline constexpr size_t kGameRowCount = count_rows(FolderIndices{});

template <uint32_t... I>
constexpr std::array<FunctionRow, kGameRowCount> collect_rows(std::integer_sequence<uint32_t, I...>) {
    std::array<FunctionRow, kGameRowCount> rows{};
    size_t next = 0;
    auto append = [&](const auto& folder_rows) {
        for (const FunctionRow& row : folder_rows) {
            rows[next++] = row;
        }
    };
    (append(FolderTable<I>::rows()), ...);
    return rows;
}

inline constexpr std::array<FunctionRow, kGameRowCount> kGameRows = collect_rows(FolderIndices{});

inline constexpr uint32_t kRoutineAddresses[] = {
#define PHC_ENGINE_ROUTINE(address, routine) address,
#include "game/frame/EngineRoutines.def"
#undef PHC_ENGINE_ROUTINE
};
inline constexpr size_t kRoutineCount = std::size(kRoutineAddresses);

// Addresses of the game's own data tables bound to our functions at build time
// (RomBindings.inc, from the ROM the module is built for).
struct RomAlias {
    PhcEntryFunction func;
    uint32_t address;
};
inline constexpr RomAlias kRomAliases[] = {
#if __has_include("RomBindings.inc")
#define PHC_ROM_ALIAS(function, address) {&::game::entry::function, address},
#include "RomBindings.inc"
#undef PHC_ROM_ALIAS
#endif
    {nullptr, 0},  // keeps the array non-empty
};
inline constexpr size_t kRomAliasCount = std::size(kRomAliases) - 1;

constexpr size_t count_listed(bool startup) {
    size_t count = 0;
    for (const FunctionRow& row : kGameRows) {
        count += row.listed && in_startup_section(row.address) == startup ? 1 : 0;
    }
    return count;
}

inline constexpr size_t kStartupCount = count_listed(true);
inline constexpr size_t kMainGameCount = count_listed(false);

// No two functions of the module, nor a function and an engine routine, share an
// N64 address: each address names one native entry.
constexpr bool addresses_are_unique() {
    std::array<uint32_t, kGameRowCount + kRoutineCount + kRomAliasCount> all{};
    size_t n = 0;
    for (size_t i = 0; i < kRomAliasCount; ++i) {
        all[n++] = kRomAliases[i].address;
    }
    for (const FunctionRow& row : kGameRows) {
        all[n++] = row.address;
    }
    for (uint32_t address : kRoutineAddresses) {
        all[n++] = address;
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (all[i] == all[j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(addresses_are_unique(),
              "two game functions, engine routines or ROM table bindings share an N64 address");

template <size_t N>
std::array<FuncEntry, N> section_rows(bool startup, bool with_routines) {
    std::array<FuncEntry, N> entries{};
    size_t next = 0;
    for (const FunctionRow& row : kGameRows) {
        if (row.listed && in_startup_section(row.address) == startup) {
            const uint32_t base = startup ? kStartupVram : kMainVram;
            entries[next++] = {row.func, row.address - base, row.code_size};
        }
    }
    if (with_routines) {
        for (size_t i = 0; i < kRomAliasCount; ++i) {
            entries[next++] = {kRomAliases[i].func, kRomAliases[i].address - kMainVram, 0};
        }
#define PHC_ENGINE_ROUTINE(address, routine) entries[next++] = {routine, address - kMainVram, 0};
#include "game/frame/EngineRoutines.def"
#undef PHC_ENGINE_ROUTINE
    }
    return entries;
}

// Writable: the runtime sorts the section table in place.
std::array<FuncEntry, kStartupCount> section_3_entry_funcs = section_rows<kStartupCount>(true, false);
std::array<FuncEntry, kMainGameCount + kRomAliasCount + kRoutineCount> section_5_main_funcs =
    section_rows<kMainGameCount + kRomAliasCount + kRoutineCount>(false, true);

SectionTableEntry section_table[] = {
    {kStartupRom, kStartupVram, kStartupSize, 0, section_3_entry_funcs.data(),
     section_3_entry_funcs.size(), nullptr, 0, 3},
    {kMainRom, kMainVram, kMainSize, 0, section_5_main_funcs.data(), section_5_main_funcs.size(),
     nullptr, 0, 5},
};

int32_t overlay_sections_by_index[] = {-1};

}  // namespace

std::span<const FuncEntry> startup_section_functions() { return section_3_entry_funcs; }
std::span<const FuncEntry> main_section_functions() { return section_5_main_funcs; }

}  // namespace game::detail

namespace game {

void module_register_overlays() {
    const relux::overlays::overlay_section_table_data_t sections{
        detail::section_table, std::size(detail::section_table), kSectionCount};
    const relux::overlays::overlays_by_index_t overlays{detail::overlay_sections_by_index,
                                                        std::size(detail::overlay_sections_by_index)};
    relux::overlays::register_overlays(sections, overlays);
}

}  // namespace game
