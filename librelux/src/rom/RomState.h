#pragma once
// Inside the rom component: the game table and the valid ids, shared by the
// registry and the ROM check.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "librelux/src/rom/Rom.h"

namespace relux::detail {

extern std::unordered_map<std::u8string, GameEntry> game_roms;
extern std::unordered_set<std::u8string> valid_rom_ids;

}  // namespace relux::detail
