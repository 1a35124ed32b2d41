#pragma once
// The game's watch table (WatchedFunctions.def) as the continuation runtime
// takes it: the module registers it when it is loaded, and tests of the
// runtime's hooks install the same table.

#include <iterator>

#include "execution/continuation/Continuation.h"

namespace game {

inline constexpr phc::continuation::WatchedFunction kWatchedFunctions[] = {
#define PHC_WATCHED_FUNCTION(name, role, event) {#name, phc::continuation::WatchRole::role, event},
#define PHC_WATCHED_CELL(name, address, width, is_signed)
#define PHC_WATCHED_PLAYER_COUNT(address, width, is_signed)
#define PHC_WATCHED_PAD_CELL(name, address, width, is_signed)
#include "game/frame/WatchedFunctions.def"
#undef PHC_WATCHED_FUNCTION
#undef PHC_WATCHED_CELL
#undef PHC_WATCHED_PLAYER_COUNT
#undef PHC_WATCHED_PAD_CELL
};

constexpr phc::continuation::WatchTable watch_table() {
    phc::continuation::WatchTable table{kWatchedFunctions, std::size(kWatchedFunctions), {}, {}, {}};
#define PHC_WATCHED_FUNCTION(name, role, event)
#define PHC_WATCHED_CELL(name, address, width, is_signed) \
    table.snapshot[phc::continuation::kCell##name] = {address, width, is_signed};
#define PHC_WATCHED_PLAYER_COUNT(address, width, is_signed) table.player_count = {address, width, is_signed};
#define PHC_WATCHED_PAD_CELL(name, address, width, is_signed) \
    table.pad[phc::continuation::kPadCell##name] = {address, width, is_signed};
#include "game/frame/WatchedFunctions.def"
#undef PHC_WATCHED_FUNCTION
#undef PHC_WATCHED_CELL
#undef PHC_WATCHED_PLAYER_COUNT
#undef PHC_WATCHED_PAD_CELL
    return table;
}

inline constexpr phc::continuation::WatchTable kWatchTable = watch_table();

}  // namespace game
