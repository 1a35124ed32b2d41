#pragma once
// Drawing the racers: the render callbacks of a racer's board and body, of its
// ground shadow and of a ghost racer; a racer's board is drawn by the board
// drawers the menus share (game/frontend/SnowboardModels.h).
// Matrices and the shadow are built in the frame's first viewport only and
// reused by the others. Every element (a board, a body, a shadow) is appended
// whole or not at all. Plain functions of the game thread.

#include <cstdint>

#include "game/frontend/SnowboardModels.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/racer/RacerFrame.h"

namespace game {

// Game data the drawers read.
inline constexpr uint32_t racePartDisplayListTables = 0x800DE110;       // 13 x 6, by part then character
inline constexpr uint32_t raceGhostPartDisplayListTables = 0x800DE248;  // 13 x 6
inline constexpr uint32_t raceShadowMaterialDisplayList = 0x800DE070;
inline constexpr uint32_t raceShadowMatrixTemplate = 0x800DEE90;  // 64-byte console matrix
inline constexpr uint32_t kRacePartDisplayListTableSize = 24;

// The render queues the racers' callbacks go to are the racers' frame's
// (raceModelRenderQueue, raceShadowRenderQueue in RacerFrame.h).

// Asset slots: each racer's model and texture blocks (+ racerIndex); the board
// models and the board texture table are the board drawers'.
inline constexpr uint32_t kRaceModelAssetSlot = 14;
inline constexpr uint32_t kRaceTextureAssetSlot = 18;

// The shadow's vertices are black with this alpha.
inline constexpr uint8_t kRaceShadowAlpha = 48;

// Render callbacks; `racer` is the RacePlayer the post-update queued.
void drawRacePlayerModel(uint8_t* rdram, uint32_t racer);
void drawRacePlayerGroundShadow(uint8_t* rdram, uint32_t racer);
void drawRaceGhostPlayerModel(uint8_t* rdram, uint32_t racer);

}  // namespace game
