#pragma once
// The registry of the game's named guest cells: every cell and block the
// memory maps declare, with its address and its whole extent (record arrays
// and the blocks a screen clears in one go included), listed from the maps
// themselves at build time (scripts/guest-cell-list.py), so a cell is in the
// registry as soon as a map declares it. A byte that is written may have one
// owner only, unless the cells that share it are declared as one (a cell given
// as another cell or as a record plus an offset: the rumble check prompt's
// control bytes, the widget task words) or one of them is a block that clears
// its own owner's cells. Game data read in place may overlap anything.

#include <cstdint>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/race/flow/RaceReplay.h"

namespace phc::test {
namespace guest_cells {

enum class Kind {
    written,   // a cell or a record the game writes
    block,     // a range one owner clears or keeps whole: its own cells may lie inside
    readOnly,  // game data read in place
};

struct Cell {
    const char* name;
    uint32_t address;
    uint32_t size;     // bytes, the whole extent
    uint32_t element;  // the width of one element (its alignment)
    const char* owner;
    Kind kind = Kind::written;
    // The first name of the cells declared as one with this cell, or null:
    // cells of one alias group name the same bytes under different names.
    const char* alias = nullptr;
};

// Every cell and block the memory maps declare (the generated
// GuestCellList.cpp of the build tree, in the library phc_game_cell_list).
std::vector<Cell> mapCells();

inline const std::vector<Cell> kRegistry = mapCells();

// The window the registry maps cell by cell, from the front end's session
// record to the end of the replay buffers: a store there lands in one of its
// cells.
inline constexpr uint32_t kMappedWindowStart = game::frontEndSession;
inline constexpr uint32_t kMappedWindowEnd = game::raceReplayTokenBuffer + 2 * game::kRaceReplayMaxStream;

}  // namespace guest_cells
}  // namespace phc::test
