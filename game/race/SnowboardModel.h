#pragma once
// The racer's board drawn under a given console matrix, for the menu scene
// models that carry one. Game thread only.

#include <cstdint>

namespace game {

// The game's table of board display lists, one u32 per board model (game data).
inline constexpr uint32_t snowboardModelDisplayLists = 0x800DE098;
// The asset slot whose block is segment 2 while the board is drawn.
inline constexpr uint32_t kSnowboardModelAssetSlot = 12;

// (matrix, board model, board texture): appends the board's commands.
void drawSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardModel, uint16_t boardTexture);

}  // namespace game
