#pragma once
// The board drawers the menus and the race share: one snowboard (or a ghost's)
// under a console matrix, with its 64 x 64 4-bit texture and palette, from the
// board models and the board texture table the menus and the race load into
// their asset slots. Plain functions of the game thread; their registrations
// stand with the racers' drawing (game/race/racer/Functions.def).

#include <cstdint>

namespace game {

// Game data the drawers read.
inline constexpr uint32_t raceBoardDisplayListTable = 0x800DE098;       // 15 display lists by board
inline constexpr uint32_t raceGhostBoardDisplayListTable = 0x800DE0D4;  // 15 by board
inline constexpr uint32_t kRaceBoardCount = 15;                         // the room of a board table

// Asset slots: the board models (segment 2 of the board lists) and the board
// texture table.
inline constexpr uint32_t kRaceBoardModelAssetSlot = 12;
inline constexpr uint32_t kRaceBoardTextureAssetSlot = 13;

// The display list commands one board takes.
inline constexpr uint32_t kSnowboardModelCommandCount = 17;

// One board under the console matrix at `matrix`, with its 64 x 64 4-bit
// texture; a board number outside the table's room draws nothing.
void drawSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber);
void drawGhostSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber);

}  // namespace game
