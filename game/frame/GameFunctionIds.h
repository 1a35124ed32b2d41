#pragma once
// The ids, N64 addresses and kinds of every game function of the module, for
// code that names functions of several folders (the frame's tables, tests):
// game::fn::N, game::addr::N, game::kind::N and game::entry::N. Game code
// includes only the generated header of each folder it calls
// ("game/<folder>/FunctionIds.h"), so an edit of one folder's list rebuilds only
// that folder's users.

#include "game/frame/FunctionSpec.h"

// Game data tables holding N64 function addresses, read by the ROM binder
// (game/frame/bind_rom_tables.py); nothing on the C++ side.
#define PHC_ROM_FUNCTION_TABLE(table, n64_address, count)
#define PHC_ROM_TABLE_ENTRY(table, index, function)

#if __has_include("game/fixture/FunctionIds.h")
#include "game/fixture/FunctionIds.h"
#endif
#if __has_include("game/kernel/FunctionIds.h")
#include "game/kernel/FunctionIds.h"
#endif
#if __has_include("game/audio/FunctionIds.h")
#include "game/audio/FunctionIds.h"
#endif
#if __has_include("game/rsp/FunctionIds.h")
#include "game/rsp/FunctionIds.h"
#endif
#if __has_include("game/frontend/FunctionIds.h")
#include "game/frontend/FunctionIds.h"
#endif
#if __has_include("game/race/FunctionIds.h")
#include "game/race/FunctionIds.h"
#endif
#if __has_include("game/screens/FunctionIds.h")
#include "game/screens/FunctionIds.h"
#endif
