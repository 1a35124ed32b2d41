#pragma once
// Drawing the racers: the render callbacks of a racer's board and body, of its
// ground shadow and of a ghost racer, and the board drawers the menus share.
// Matrices and the shadow are built in the frame's first viewport only and
// reused by the others. Every element (a board, a body, a shadow) is appended
// whole or not at all. Plain functions of the game thread.

#include <cstdint>

#include "game/race/course/CourseObjects.h"
#include "game/race/racer/RacerFrame.h"

namespace game {

// Game data the drawers read.
inline constexpr uint32_t raceBoardDisplayListTable = 0x800DE098;       // 15 display lists by board
inline constexpr uint32_t racePartDisplayListTables = 0x800DE110;       // 13 x 6, by part then character
inline constexpr uint32_t raceGhostBoardDisplayListTable = 0x800DE0D4;  // 15 by board
inline constexpr uint32_t raceGhostPartDisplayListTables = 0x800DE248;  // 13 x 6
inline constexpr uint32_t raceShadowMaterialDisplayList = 0x800DE070;
inline constexpr uint32_t raceShadowMatrixTemplate = 0x800DEE90;  // 64-byte console matrix
inline constexpr uint32_t kRaceBoardCount = 15;                   // the room of a board table
inline constexpr uint32_t kRacePartDisplayListTableSize = 24;

// The render queues the racers' callbacks go to are the racers' frame's
// (raceModelRenderQueue, raceShadowRenderQueue in RacerFrame.h).

// Asset slots: the board models (segment 2 of the board lists), the board
// texture table, and each racer's model and texture blocks (+ racerIndex).
inline constexpr uint32_t kRaceBoardModelAssetSlot = 12;
inline constexpr uint32_t kRaceBoardTextureAssetSlot = 13;
inline constexpr uint32_t kRaceModelAssetSlot = 14;
inline constexpr uint32_t kRaceTextureAssetSlot = 18;

// The shadow's vertices are black with this alpha.
inline constexpr uint8_t kRaceShadowAlpha = 48;

// Render callbacks; `racer` is the RacePlayer the post-update queued.
void drawRacePlayerModel(uint8_t* rdram, uint32_t racer);
void drawRacePlayerGroundShadow(uint8_t* rdram, uint32_t racer);
void drawRaceGhostPlayerModel(uint8_t* rdram, uint32_t racer);

// One board under the console matrix at `matrix`, with its 64 x 64 4-bit
// texture; a board number outside the table's room draws nothing.
void drawSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber);
void drawGhostSnowboardModel(uint8_t* rdram, uint32_t matrix, int16_t boardNumber, uint16_t textureNumber);

}  // namespace game
