#pragma once
// The ids, N64 addresses and specs of every game function of the module, from
// the Functions.def of each game folder: game::fn::N (FunctionId), game::addr::N
// (N64 address), game::spec::N (the def line), game::entry::N (the entry stub).
// A folder takes part as soon as its Functions.def exists; each folder has a
// fixed index, which also fixes the stretch of the main section where its
// functions without an address of their own get one.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/continuation/Continuation.h"
#include "game/frame/FunctionSpec.h"
#include "game/frame/ModuleAbi.h"

// In a Functions.def: the function has no N64 address of its own.
#define PHC_AUTO 0u
// Game data tables holding N64 function addresses, read by the ROM binder
// (game/frame/bind_rom_tables.py); nothing on the C++ side.
#define PHC_ROM_FUNCTION_TABLE(table, n64_address, count)
#define PHC_ROM_TABLE_ENTRY(table, index, function)

namespace game::detail {

// One row of the lookup tables.
struct FunctionRow {
    PhcEntryFunction func;
    uint32_t address;
    uint32_t code_size;
    bool listed;
};

// The rows of the folder with this index; a folder that has no Functions.def
// has none.
template <uint32_t Index>
struct FolderTable {
    static constexpr size_t count = 0;
    static constexpr std::array<FunctionRow, 0> rows() { return {}; }
};

}  // namespace game::detail

// Folder 0 serves test modules, whose build names their list; such a module
// holds only its own functions, so the game's folders stay out of it.
#if defined(PHC_TEST_FUNCTIONS_DEF)
#define PHC_FOLDER fixture
#define PHC_FOLDER_INDEX 0
#define PHC_FOLDER_DEF PHC_TEST_FUNCTIONS_DEF
#include "game/frame/FunctionFolder.inc"
#else

#if __has_include("game/kernel/Functions.def")
#define PHC_FOLDER kernel
#define PHC_FOLDER_INDEX 1
#define PHC_FOLDER_DEF "game/kernel/Functions.def"
#include "game/frame/FunctionFolder.inc"
#endif

#if __has_include("game/audio/Functions.def")
#define PHC_FOLDER audio
#define PHC_FOLDER_INDEX 2
#define PHC_FOLDER_DEF "game/audio/Functions.def"
#include "game/frame/FunctionFolder.inc"
#endif

#if __has_include("game/rsp/Functions.def")
#define PHC_FOLDER rsp
#define PHC_FOLDER_INDEX 3
#define PHC_FOLDER_DEF "game/rsp/Functions.def"
#include "game/frame/FunctionFolder.inc"
#endif

#if __has_include("game/frontend/Functions.def")
#define PHC_FOLDER frontend
#define PHC_FOLDER_INDEX 4
#define PHC_FOLDER_DEF "game/frontend/Functions.def"
#include "game/frame/FunctionFolder.inc"
#endif

#if __has_include("game/race/Functions.def")
#define PHC_FOLDER race
#define PHC_FOLDER_INDEX 5
#define PHC_FOLDER_DEF "game/race/Functions.def"
#include "game/frame/FunctionFolder.inc"
#endif

#if __has_include("game/screens/Functions.def")
#define PHC_FOLDER screens
#define PHC_FOLDER_INDEX 6
#define PHC_FOLDER_DEF "game/screens/Functions.def"
#include "game/frame/FunctionFolder.inc"
#endif

#endif  // PHC_TEST_FUNCTIONS_DEF
