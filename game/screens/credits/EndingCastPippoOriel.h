#pragma once
// What Pippo's and Oriel's rows share (EndingCastPippo.cpp,
// EndingCastOriel.cpp): the bespoke calls their rows make to the effects and
// the board, the conditional phase write of a slide past a mark, and their
// state tables. Game thread only.

#include <cstdint>

#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingTumblingSnowboard.h"

namespace game {

// The inits' one word across initMainMenuSceneModel.
struct CastSpawnState {
    uint32_t task;
};

// Row calls with the spawn's arguments in the action's values, in order.
void spawnVanishPoof(uint8_t* rdram, uint32_t task, const CastAction& action);           // (a, b, c, d)
void spawnAura(uint8_t* rdram, uint32_t task, const CastAction& action);                 // (a, b, c, d)
void spawnLoopingSparkle(uint8_t* rdram, uint32_t task, const CastAction& action);       // (a, b, c)
void spawnSmallBurst(uint8_t* rdram, uint32_t task, const CastAction& action);           // (a, b)
void spawnPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task, const CastAction& action);  // (a, b)
// Phase c over phase b once posX has passed the mark a: at or above it when d
// is 1, at or below it otherwise.
void setPhasePast(uint8_t* rdram, uint32_t task, const CastAction& action);

// The characters' rows, row 0 being the init.
extern const EndingCastRow kPippoStates[67];
extern const EndingCastRow kOrielStates[50];

}  // namespace game
