#pragma once
// What the generated function headers (game/<folder>/FunctionIds.h, written by
// game/frame/generate_functions.py from each folder's Functions.def) build on:
// the types of ids, the code sections, the kinds of game function, the rows of
// the lookup tables and the id rule, which the generator follows too.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "execution/abi/ModuleAbi.h"
#include "execution/guest/Context.h"

namespace game {

// Three things name a game function or a routine, each with its own type: a
// game function's id (game::fn::N), the runtime's key for it; a native
// routine's id (game::native::N); and an N64 address (game::addr::N, or a guest
// function pointer read from memory), a plain uint32_t as guest memory holds it.
// The two ids convert to the runtime's 64-bit key and to nothing else, so an id
// stored into guest memory or passed where an address belongs does not compile.
struct FunctionId {
    uint64_t value;

    template <typename Key>
    requires std::same_as<Key, uint64_t>
    constexpr operator Key() const { return value; }
    friend constexpr bool operator==(FunctionId, FunctionId) = default;
    friend constexpr bool operator==(FunctionId id, uint64_t key) { return id.value == key; }
};

struct RoutineId {
    uint64_t value;

    template <typename Key>
    requires std::same_as<Key, uint64_t>
    constexpr operator Key() const { return value; }
    friend constexpr bool operator==(RoutineId, RoutineId) = default;
    friend constexpr bool operator==(RoutineId id, uint64_t key) { return id.value == key; }
};

}  // namespace game

namespace game::detail {

// The two code sections of the game.
inline constexpr uint32_t kStartupRom = 0x1000;
inline constexpr uint32_t kStartupVram = 0x80000400u;
inline constexpr uint32_t kStartupSize = 0x50;
inline constexpr uint32_t kMainRom = 0x1050;
inline constexpr uint32_t kMainVram = 0x80000450u;
inline constexpr uint32_t kMainSize = 0xE2570;

enum class FunctionKind : uint8_t {
    // A step function: may reach transfers (calls, native routines, waits).
    Step,
    // Never reaches a transfer: other game code calls its host form directly; its
    // registered step function runs it in one step.
    Plain,
};

// One row of the lookup tables.
struct FunctionRow {
    PhcEntryFunction func;
    uint32_t address;
    uint32_t code_size;
    bool listed;
};

// The rows of the folder with this index, in the order of its list; the
// generated header of a folder specialises it, a folder without a list has none.
template <uint32_t Index>
struct FolderTable {
    static constexpr size_t count = 0;
    static constexpr std::array<FunctionRow, 0> rows() { return {}; }
};

constexpr bool in_startup_section(uint32_t address) {
    return address >= kStartupVram && address < kStartupVram + kStartupSize;
}
constexpr bool in_main_section(uint32_t address) { return address >= kMainVram && address < kMainVram + kMainSize; }

// FunctionId: the section's ROM address with bit 0 set in the high word, the
// offset from the section's N64 start in the low word.
constexpr uint64_t function_id(uint32_t address) {
    if (in_startup_section(address)) {
        return (uint64_t{kStartupRom | 1} << 32) | (address - kStartupVram);
    }
    return (uint64_t{kMainRom | 1} << 32) | (address - kMainVram);
}

// Functions named "static_..." have no name of their own: they are registered
// but not listed in the lookup tables.
constexpr bool is_unlisted(std::string_view name) { return name.starts_with("static_"); }

}  // namespace game::detail
